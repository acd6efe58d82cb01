export * from './code_points';
export * from './detect_language';
export * from './emphasis';
export * from './has_text';
export * from './languages';
export * from './page_paragraphs';
export * from './segmentation';
export * from './selection_context';
export { type TextRun } from './text_runs';
