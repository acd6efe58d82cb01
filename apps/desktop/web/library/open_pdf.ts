// The "Open PDF" action of the library, the top bar and the shortcut: the shell's file dialog,
// then the chosen file opened in the reader. A cancelled dialog does nothing.

import { normalizeError } from '../api/errors';
import { openPdfDialog } from '../api/plugins';
import { AppStore } from '../stores/app';

export async function openPdfWithDialog(): Promise<void> {
  let path: string | null;
  try {
    path = await openPdfDialog();
  } catch (error) {
    AppStore.get().toast(normalizeError(error).message, 'error');
    return;
  }
  if (path !== null) await AppStore.get().openPath(path);
}
