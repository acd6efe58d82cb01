// One typed wrapper per native command, each a direct call of invoke_command. No wrapper retries
// or swallows a failure: whether a failure is shown, retried or dropped is the caller's choice.

import { Channel, fireUsed, invoke_command } from './invoke';
import type {
  AccountStatus,
  Account,
  ApiKeyStatus,
  BookDownload,
  BookSearch,
  BookSearchResults,
  ConversationTurn,
  CreateNoteRequest,
  Document,
  DocumentMetaUpdate,
  DownloadProgress,
  Familiarity,
  FeedbackRecord,
  Folder,
  LanguagePacks,
  LibraryDocument,
  Note,
  OcrReadRequest,
  OcrRequest,
  OcrResult,
  OpenedDocument,
  PageImageRequest,
  PageImageTranslation,
  ReadingProgress,
  RemoteConfig,
  SavedList,
  SavedSentence,
  SaveSentenceRequest,
  SaveVocabularyRequest,
  Settings,
  StarterDownload,
  StoredPageTranslation,
  SyncReport,
  SyncStatus,
  VocabularyEntry,
  WordAnalysisResult,
  WordRequest,
} from './types';

export type ProgressHandler = (received: number, total: number | null) => void;

function progressChannel(onProgress: ProgressHandler): Channel<DownloadProgress> {
  return new Channel<DownloadProgress>((message) => {
    if (message?.type === 'progress') onProgress(message.received, message.total);
  });
}

// Resolved AI answers count towards the "used" signal; a failed call does not.
async function counted<T>(call: Promise<T>): Promise<T> {
  const value = await call;
  fireUsed();
  return value;
}

export const CommandApi = {
  // Documents
  openDocument: (path: string) => invoke_command<OpenedDocument>('open_document', { path }),
  reopenDocument: (id: string) => invoke_command<OpenedDocument>('reopen_document', { id }),
  getLastDocument: () => invoke_command<OpenedDocument | null>('get_last_document'),
  closeDocument: () => invoke_command<null>('close_document'),
  /** The book's file, as the byte array the PDF renderer takes. */
  readDocumentBytes: async (id: string) =>
    new Uint8Array(await invoke_command<ArrayBuffer>('read_document_bytes', { id })),
  listDocuments: () => invoke_command<LibraryDocument[]>('list_documents'),
  updateDocumentMeta: (update: DocumentMetaUpdate) =>
    invoke_command<Document>('update_document_meta', { update }),
  saveThumbnail: (id: string, dataUrl: string) =>
    invoke_command<null>('save_thumbnail', { id, dataUrl }),
  removeDocument: (id: string) => invoke_command<null>('remove_document', { id }),
  saveReadingProgress: (progress: ReadingProgress) =>
    invoke_command<null>('save_reading_progress', { progress }),
  takePendingFiles: () => invoke_command<string[]>('take_pending_files'),

  // Folders
  listFolders: () => invoke_command<Folder[]>('list_folders'),
  createFolder: (name: string) => invoke_command<Folder>('create_folder', { name }),
  renameFolder: (id: string, name: string) => invoke_command<Folder>('rename_folder', { id, name }),
  deleteFolder: (id: string) => invoke_command<null>('delete_folder', { id }),
  moveToFolder: (documentId: string, folderId: string | null) =>
    invoke_command<Document>('move_to_folder', { documentId, folderId }),

  // Book discovery and downloads
  searchBooks: (search: BookSearch) =>
    invoke_command<BookSearchResults>('search_books', { search }),
  downloadBook: (book: BookDownload, onProgress: ProgressHandler) =>
    invoke_command<Document>('download_book', { book, onEvent: progressChannel(onProgress) }),
  cancelBookDownload: (id: string) => invoke_command<null>('cancel_book_download', { id }),
  listLanguagePacks: () => invoke_command<LanguagePacks>('list_language_packs'),
  downloadStarterBook: (book: StarterDownload, onProgress: ProgressHandler) =>
    invoke_command<Document>('download_starter_book', {
      book,
      onEvent: progressChannel(onProgress),
    }),
  bookCover: (id: string) => invoke_command<string>('book_cover', { id }),

  // Sync
  setBookSync: (id: string, enabled: boolean) =>
    invoke_command<Document>('set_book_sync', { id, enabled }),
  syncNow: () => invoke_command<SyncReport>('sync_now'),
  syncStatus: () => invoke_command<SyncStatus>('sync_status'),

  // Feedback
  sendFeedback: (feedback: FeedbackRecord) => invoke_command<null>('send_feedback', { feedback }),

  // AI
  analyzeWord: (req: WordRequest) =>
    counted(invoke_command<WordAnalysisResult>('analyze_word', { req })),
  translatePageImage: (req: PageImageRequest) =>
    counted(invoke_command<PageImageTranslation>('translate_page_image', { req })),
  ocrPage: (req: OcrRequest) => invoke_command<OcrResult>('ocr_page', { req }),
  readOcrLines: (req: OcrReadRequest) => invoke_command<OcrResult>('read_ocr_lines', { req }),
  warmUpOcr: () => invoke_command<null>('warm_up_ocr'),
  listPageTranslations: (documentId: string, page: number) =>
    invoke_command<StoredPageTranslation[]>('list_page_translations', { documentId, page }),
  listConversation: (documentId: string) =>
    invoke_command<ConversationTurn[]>('list_conversation', { documentId }),

  // Vocabulary
  saveVocabulary: (entry: SaveVocabularyRequest) =>
    invoke_command<VocabularyEntry>('save_vocabulary', { entry }),
  listVocabulary: (language: string | null, query: string | null) =>
    invoke_command<VocabularyEntry[]>('list_vocabulary', { language, query }),
  setVocabularyFamiliarity: (id: string, familiarity: Familiarity) =>
    invoke_command<VocabularyEntry>('set_vocabulary_familiarity', { id, familiarity }),
  updateVocabularyNotes: (id: string, notes: string | null) =>
    invoke_command<VocabularyEntry>('update_vocabulary_notes', { id, notes }),
  deleteVocabulary: (id: string) => invoke_command<null>('delete_vocabulary', { id }),

  // Notes and saved sentences
  listNotes: (documentId: string) => invoke_command<Note[]>('list_notes', { documentId }),
  createNote: (note: CreateNoteRequest) => invoke_command<Note>('create_note', { note }),
  updateNote: (id: string, body: string) => invoke_command<Note>('update_note', { id, body }),
  deleteNote: (id: string) => invoke_command<null>('delete_note', { id }),
  saveSentence: (sentence: SaveSentenceRequest) =>
    invoke_command<SavedSentence | null>('save_sentence', { sentence }),
  listSaved: (documentId: string) => invoke_command<SavedList>('list_saved', { documentId }),
  deleteSentence: (id: string) => invoke_command<null>('delete_sentence', { id }),

  // Settings and keys
  getSettings: () => invoke_command<Settings>('get_settings'),
  saveSettings: (settings: Settings) => invoke_command<Settings>('save_settings', { settings }),
  apiKeyStatus: () => invoke_command<ApiKeyStatus>('api_key_status'),
  setApiKey: (provider: string, key: string) =>
    invoke_command<null>('set_api_key', { provider, key }),
  clearApiKey: (provider: string) => invoke_command<null>('clear_api_key', { provider }),

  // Account and remote configuration
  remoteConfig: () => invoke_command<RemoteConfig>('remote_config'),
  accountStatus: () => invoke_command<AccountStatus>('account_status'),
  accountStartSignIn: (email: string) => invoke_command<null>('account_start_sign_in', { email }),
  accountVerifyCode: (email: string, code: string) =>
    invoke_command<Account>('account_verify_code', { email, code }),
  accountSignOut: () => invoke_command<null>('account_sign_out'),
  accountDelete: () => invoke_command<null>('account_delete'),

  // Application
  installedFromStore: () => invoke_command<boolean>('installed_from_store'),
  moveAppToBackground: () => invoke_command<null>('move_app_to_background'),
} as const;

export type CommandApi = typeof CommandApi;
