// Links inside AI answers never navigate the web view: web, mail and telephone links go to the
// system's opener, anything else is inert.

const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** The link as the opener should get it, or null when it must not be followed. */
export function openableLink(href: string | null | undefined): string | null {
  if (!href) return null;
  let url: URL;
  try {
    url = new URL(href.trim());
  } catch {
    // Relative links would resolve against the app's own origin.
    return null;
  }
  return OPENABLE.has(url.protocol) ? url.href : null;
}
