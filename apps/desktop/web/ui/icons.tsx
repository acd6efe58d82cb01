// Line icons on a 24 × 24 grid, drawn with the current text colour.

const PATHS = {
  sidebar: 'M4 5h16v14H4zM9 5v14',
  panel: 'M4 5h16v14H4zM15 5v14',
  open: 'M4 7h6l2 2h8v10H4zM12 12v5M9.5 14.5 12 12l2.5 2.5',
  search: 'M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13zM15.5 15.5 20 20',
  settings:
    'M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM12 3v3M12 18v3M3 12h3M18 12h3M5.6 5.6l2.1 2.1M16.3 16.3l2.1 2.1M5.6 18.4l2.1-2.1M16.3 7.7l2.1-2.1',
  focus: 'M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5',
  library: 'M5 4h3v16H5zM10 4h3v16h-3zM15.5 4.5l3-.8 3.6 15.5-3 .8z',
  close: 'M6 6l12 12M18 6 6 18',
  feedback: 'M4 5h16v11H9l-5 4z',
  plus: 'M12 5v14M5 12h14',
  minus: 'M5 12h14',
  page: 'M6 3h9l4 4v14H6zM14 3v5h5',
  check: 'M5 12.5l4.5 4.5L19 7',
  box: 'M4 4h4M12 4h4M20 4v4M20 12v4M20 20h-4M12 20H8M4 20v-4M4 12V8',
  download: 'M12 4v11M7.5 10.5 12 15l4.5-4.5M5 19h14',
  retry: 'M4 12a8 8 0 1 0 2.3-5.6M4 4v4h4',
  folder: 'M3 6h7l2 2h9v11H3z',
  sync: 'M4 12a8 8 0 0 1 14-5.3M20 12a8 8 0 0 1-14 5.3M18 3v4h-4M6 21v-4h4',
  trash: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13',
  chevronLeft: 'M15 5l-7 7 7 7',
  chevronRight: 'M9 5l7 7-7 7',
  key: 'M8 14a4 4 0 1 1 3.5-6H21v3h-2v3h-3v-3h-4.5A4 4 0 0 1 8 14z',
  scan: 'M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M7 12h10',
  single: 'M7 3h10v18H7z',
  continuous: 'M7 2h10v8H7zM7 14h10v8H7z',
  rotate: 'M20 12a8 8 0 1 1-2.3-5.6M20 4v4h-4',
  translate: 'M4 5h8M8 3v2M6 5c0 4 2 7 5 8M10 5c0 4-2 7-5 8M13 21l4-10 4 10M14.5 17h5',
  explain: 'M9 18h6M10 21h4M12 3a6 6 0 0 0-4 10.5V16h8v-2.5A6 6 0 0 0 12 3z',
  grammar: 'M4 6h16M4 12h10M4 18h7M16 15l2 4 3-7',
  define: 'M5 4h11a3 3 0 0 1 3 3v13H8a3 3 0 0 1-3-3zM5 17a3 3 0 0 1 3-3h11',
  speak: 'M4 10v4h4l5 4V6L8 10zM16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11',
  ask: 'M4 5h16v11H9l-5 4zM10 9a2 2 0 1 1 2 2v1M12 14v.5',
  talk: 'M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM6 11a6 6 0 0 0 12 0M12 17v4',
  save: 'M6 3h12v18l-6-4-6 4z',
  note: 'M5 4h14v11l-5 5H5zM14 20v-5h5',
  copy: 'M8 8h12v12H8zM4 16V4h12',
  sparkle: 'M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z',
  chevronUp: 'M5 15l7-7 7 7',
  chevronDown: 'M5 9l7 7 7-7',
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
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
