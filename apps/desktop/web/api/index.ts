export { CommandApi, type ProgressHandler } from './commands';
export { normalizeError, type ErrorRecord } from './errors';
export {
  DRAG_EVENTS,
  firePageSignal,
  listenEvent,
  onDragDrop,
  onFilesOpened,
  onPageSignal,
  onSyncApplied,
  type DragDropHandlers,
  type PageSignals,
} from './events';
export {
  Channel,
  client_log,
  fireUsed,
  invoke_command,
  usedSignal,
  type CommandArgs,
  type LogLevel,
} from './invoke';
export {
  checkForUpdate,
  downloadAndInstallUpdate,
  openPdfDialog,
  openUrl,
  restartApp,
  type UpdateDownloadEvent,
  type UpdateInfo,
} from './plugins';
export {
  stream_command,
  type StreamDelta,
  type StreamDone,
  type StreamError,
  type StreamEvent,
  type StreamHandlers,
  type StreamStarted,
} from './stream';
export {
  liveTutorSend,
  liveTutorStart,
  liveTutorStop,
  type TutorPrefs,
  type TutorStart,
} from './tutor';
export type * from './types';
