// The screens shown only while a book is open: the reader with its status bar, the AI panel and
// the tutor's bar.
// They carry the PDF engine and the Markdown renderer, so they load as their own script when a
// book starts opening, not with the first screen.

export { AiPanel } from '../panel/AiPanel';
export { TutorBarHost } from '../panel/TutorBar';
export { ReaderView } from '../reader/ReaderView';
export { StatusBar } from '../reader/StatusBar';
