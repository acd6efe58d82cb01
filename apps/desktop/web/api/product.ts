// Facts about this build of the program, fixed when the front end is built.

import { version } from '../package.json';

declare const __ZORVANE_COMMIT__: string | undefined;
declare const __ZORVANE_BUILD_DATE__: string | undefined;

/** The package's version, which the native build's version is checked against. */
export const APP_VERSION: string = version;

/** The short commit the front end was built from. */
export const BUILD_COMMIT: string =
  typeof __ZORVANE_COMMIT__ === 'string' ? __ZORVANE_COMMIT__ : 'dev';

/** The build date, year-month-day. */
export const BUILD_DATE: string =
  typeof __ZORVANE_BUILD_DATE__ === 'string' ? __ZORVANE_BUILD_DATE__ : '1970-01-01';

/** The product's own web pages (update page, terms, privacy). */
export const WEB_SITE = 'https://zorvane.app';

export function webPage(name: string): string {
  return `${WEB_SITE}/${name}`;
}
