// Calls of the shell's own plugin commands. The shell checks each against the window's permission
// set; a refusal arrives as plain text and is normalised like any other failure.

import { Channel, invoke_command } from './invoke';

/** The open-file dialog for one PDF; the chosen path, or null when the user cancelled. */
export async function openPdfDialog(): Promise<string | null> {
  const chosen = await invoke_command('plugin:dialog|open', {
    options: {
      multiple: false,
      directory: false,
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
    },
  });
  return typeof chosen === 'string' ? chosen : null;
}

/** Opens a web, mail or telephone link with the system's handler. */
export function openUrl(url: string): Promise<unknown> {
  return invoke_command('plugin:opener|open_url', { url });
}

/** Restarts the program (after an update was installed). */
export function restartApp(): Promise<unknown> {
  return invoke_command('plugin:process|restart');
}

export interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** The offered update, or null when none is offered. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  return (await invoke_command<UpdateInfo | null>('plugin:updater|check')) ?? null;
}

export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** Downloads, verifies and installs the offered update; resolves when it is installed. */
export function downloadAndInstallUpdate(
  rid: number,
  onEvent: (event: UpdateDownloadEvent) => void,
): Promise<unknown> {
  return invoke_command('plugin:updater|download_and_install', {
    onEvent: new Channel<UpdateDownloadEvent>(onEvent),
    rid,
  });
}
