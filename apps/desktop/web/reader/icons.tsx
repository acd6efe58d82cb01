// The reader's own line icons, on the same 24 × 24 grid as the window's.

const PATHS = {
  scan: 'M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M7 12h10',
  single: 'M7 3h10v18H7z',
  continuous: 'M7 2h10v8H7zM7 14h10v8H7z',
  rotate: 'M20 12a8 8 0 1 1-2.3-5.6M20 4v4h-4',
  chevronUp: 'M5 15l7-7 7 7',
  chevronDown: 'M5 9l7 7 7-7',
} as const;

export type ReaderIconName = keyof typeof PATHS;

export function ReaderIcon({ name, size = 18 }: { name: ReaderIconName; size?: number }) {
  return (
    <svg
      className={`icon icon-${name}`}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
