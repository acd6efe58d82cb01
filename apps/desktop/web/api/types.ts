// Records exchanged with the native commands, as the front end reads and sends them. Keys are the
// JSON keys the native side writes and reads; optional members are those the native side may leave
// out or accepts absent.

import type { ErrorRecord } from './errors';

export type ThemeSetting = 'system' | 'light' | 'sepia' | 'dark';

export interface ReadingSettings {
  defaultZoom: string;
  viewMode: string;
  theme: ThemeSetting;
  pageSpacing: number;
  reopenLastDocument: boolean;
  clickToDefine: string;
  translationFontSize: number;
}

export interface TranslationSettings {
  targetLanguage: string;
  targetSet: boolean;
  style: string;
  autoTranslateScannedPages: boolean;
}

export interface AiSettings {
  provider: string;
  quality: string;
  contextSize: string;
  fastModel: string | null;
  strongModel: string | null;
  visionModel: string | null;
  openaiBaseUrl: string;
  openaiModel: string;
  useOwnKey: boolean;
}

export interface PrivacySettings {
  storeTranslations: boolean;
  sendSurroundingContext: boolean;
}

export interface LibrarySettings {
  copyImportedFiles: boolean;
  lastDocumentId: string | null;
}

export interface LearningSettings {
  languages: string[];
  level: string;
  onboarded: boolean;
  tip: string;
  starter: string;
}

export interface Settings {
  reading: ReadingSettings;
  translation: TranslationSettings;
  ai: AiSettings;
  privacy: PrivacySettings;
  library: LibrarySettings;
  learning: LearningSettings;
}

export type KeySource = 'keychain' | 'env' | 'none';

export interface ApiKeyStatus {
  anthropic: KeySource;
  deepseek: KeySource;
  openaiCompatible: KeySource;
}

export interface Document {
  id: string;
  fileHash: string;
  filePath: string;
  fileName: string;
  title: string;
  pageCount: number;
  sourceLanguage: string | null;
  hasTextLayer: boolean | null;
  createdAt: string;
  lastOpenedAt: string | null;
  syncEnabled: boolean;
  folderId: string | null;
}

export interface ReadingProgress {
  documentId: string;
  pageNumber: number;
  scrollFraction: number;
  zoom: number;
  viewMode: string;
  rotation: number;
  updatedAt?: string;
}

export interface OpenedDocument {
  document: Document;
  progress: ReadingProgress | null;
}

export interface LibraryDocument extends Document {
  progress: ReadingProgress | null;
  thumbnail: string | null;
  fileMissing: boolean;
}

export interface DocumentMetaUpdate {
  id: string;
  title?: string;
  pageCount?: number;
  sourceLanguage?: string | null;
  hasTextLayer?: boolean;
}

export interface Folder {
  id: string;
  name: string;
  createdAt: string;
}

export interface Note {
  id: string;
  documentId: string;
  page: number;
  body: string;
  quote: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface CreateNoteRequest {
  documentId: string;
  page: number;
  body: string;
  quote: string | null;
}

export type SentenceOrigin = 'selection' | 'box' | 'page';

export interface SavedSentence {
  id: string;
  documentId: string;
  page: number;
  text: string;
  translation: string | null;
  origin: SentenceOrigin;
  createdAt: string;
  updatedAt: string;
}

export interface SaveSentenceRequest {
  documentId: string;
  page: number;
  text: string;
  translation: string | null;
  origin: SentenceOrigin;
}

export interface SavedPageText {
  page: number;
  text: string;
  translation: string;
  source: 'text' | 'ocr' | 'ai';
  createdAt: string;
}

export interface SavedList {
  sentences: SavedSentence[];
  pageTexts: SavedPageText[];
  saving: boolean;
}

export type Familiarity = 'new' | 'learning' | 'known';

export interface VocabularyContext {
  documentId: string | null;
  documentTitle: string | null;
  page: number | null;
  sentence: string | null;
}

export interface VocabularyEntry {
  id: string;
  language: string;
  surfaceForm: string;
  lemma: string | null;
  translation: string | null;
  notes: string | null;
  familiarity: Familiarity;
  createdAt: string;
  contexts: VocabularyContext[];
}

export interface SaveVocabularyRequest {
  language: string;
  surfaceForm: string;
  lemma: string | null;
  translation: string | null;
  notes: string | null;
  documentId: string | null;
  page: number | null;
  sentence: string | null;
}

export interface PassageContext {
  selected: string;
  paragraph: string | null;
  before: string | null;
  after: string | null;
  wholePage: boolean;
}

export interface TranslateRequest {
  documentId: string;
  page: number;
  sourceLanguage: string | null;
  targetLanguage: string;
  style: string;
  context: PassageContext;
  forceRefresh?: boolean;
  qualityOverride?: 'fast' | 'best' | null;
}

export interface AssistRequest {
  documentId: string;
  page: number;
  kind: string;
  sourceLanguage: string | null;
  targetLanguage: string;
  question: string | null;
  context: PassageContext | null;
  pageText: string | null;
  forceRefresh: boolean;
  qualityOverride?: 'fast' | 'best' | null;
}

export interface WordRequest {
  documentId: string;
  page: number;
  word: string;
  sentence: string;
  sourceLanguage: string | null;
  targetLanguage: string;
  forceRefresh: boolean;
}

export interface WordAnalysis {
  surfaceForm: string;
  lemma: string | null;
  meaning: string;
  otherMeanings: string[];
  grammar: string | null;
  transliteration: string | null;
  partOfSpeech: string | null;
  root: string | null;
  notes: string | null;
}

export interface WordAnalysisResult {
  analysis: WordAnalysis;
  cached: boolean;
  provider: string;
  model: string;
}

/** A box as fractions of the page image, origin at the top-left corner. */
export interface NormRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PageImageRequest {
  documentId: string;
  page: number;
  imageBase64: string;
  mediaType: 'image/jpeg' | 'image/png';
  sourceLanguage: string | null;
  targetLanguage: string;
  style: string;
  forceRefresh: boolean;
  region?: NormRect | null;
}

export interface ParagraphPair {
  source: string;
  translation: string;
}

export interface PageImageTranslation {
  sourceLanguage: string | null;
  paragraphs: ParagraphPair[];
  cached: boolean;
  provider: string;
  model: string;
}

export interface OcrWord extends NormRect {
  text: string;
}

export interface OcrLine extends NormRect {
  text: string;
  confidence: number;
  words: OcrWord[];
}

export interface OcrResult {
  engine: 'apple-vision' | 'ai';
  lines: OcrLine[];
  cached: boolean;
}

export interface OcrRequest {
  documentId: string;
  page: number;
  imageBase64: string;
  forceRefresh?: boolean;
  sourceLanguage: string | null;
}

export interface OcrReadRequest {
  documentId: string;
  page: number;
  imageBase64: string;
  mediaType: 'image/jpeg' | 'image/png';
  lines: OcrLine[];
  sourceLanguage: string | null;
}

export interface StoredPageTranslation {
  kind: string;
  sourceText: string;
  translatedText: string;
  model: string;
  [key: string]: unknown;
}

export interface ConversationTurn {
  id: string;
  documentId: string;
  page: number | null;
  role: 'user' | 'assistant';
  content: string;
  createdAt: string;
}

export interface BookSearch {
  query: string | null;
  language: string | null;
  languageName: string | null;
  minPages: number | null;
  maxPages: number | null;
  page: number;
}

export interface BookResult {
  id: string;
  title: string;
  author: string | null;
  year: string | null;
  languages: string[];
  pages: number | null;
  license: string | null;
  sourceUrl: string;
  documentId: string | null;
}

export interface BookSearchResults {
  results: BookResult[];
  total: number;
  hasMore: boolean;
}

export interface BookDownload {
  id: string;
  title: string;
  language: string | null;
}

export interface StarterDownload {
  id: string;
  language: string;
  title: string;
  sha256: string;
}

export interface DownloadProgress {
  type: 'progress';
  received: number;
  total: number | null;
}

export interface StarterBook {
  id: string;
  level: string;
  title: string;
  titleEn: string;
  author: string;
  license: string;
  firstPage: number;
  sha256: string;
  size: number;
  documentId: string | null;
}

export interface LanguagePack {
  language: string;
  name: string;
  variety: string;
  tagline: string;
  tips: { title: string; body: string }[];
  books: StarterBook[];
}

export interface LanguagePacks {
  packs: LanguagePack[];
  offline: boolean;
}

export interface SyncReport {
  sent: number;
  received: number;
  books: string[];
  positions: { documentId: string; page: number }[];
  /**
   * What the pass set aside or gave up, as an error record; only on "sync-applied" (sync_now
   * answers it as its error instead).
   */
  failure?: ErrorRecord;
}

export interface SyncStatus {
  devices: { id: string; name: string; current: boolean }[];
  lastSync: string | null;
  syncedBooks: number;
}

export interface VoiceAccess {
  available: boolean;
  maxRecordingSeconds: number;
  live: boolean;
  liveMaxMinutes: number;
}

export interface Account {
  id: string;
  email: string;
  plan: string;
  planName: string | null;
  voice: VoiceAccess;
}

export interface AccountStatus {
  signedIn: boolean;
  account: Account | null;
  offline: boolean;
}

export interface RemoteConfig {
  updateRequired: boolean;
  minAppVersion: string | null;
  hostedAiPaused: boolean;
  announcement: string | null;
  guestNudgeAfter: number;
}

export interface FeedbackContext {
  appVersion: string;
  build: string;
  platform: string;
  screen: 'Reading' | 'Library';
  book: string | null;
  page: number | null;
  sourceLanguage: string | null;
  targetLanguage: string | null;
  window: string;
  aiFeature?: string;
  aiModel?: string | null;
  aiInput?: string | null;
  aiOutput?: string;
}

export interface FeedbackRecord {
  kind: 'problem' | 'idea' | 'other' | 'ai';
  message: string;
  context: FeedbackContext;
  image?: string;
}
