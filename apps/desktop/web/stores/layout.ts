// How the window is laid out: the library sidebar, the AI panel and its tab, focus mode, and the
// settings and sign-in dialogs.
//
// Invariants: at most one of the settings and sign-in dialogs is open.

import { createStore } from './create_store';

export type PanelTab = 'assistant' | 'tutor' | 'page' | 'words' | 'notes' | 'saved';

export interface LayoutState {
  showSidebar: boolean;
  showPanel: boolean;
  focusMode: boolean;
  settingsOpen: boolean;
  signInOpen: boolean;
  panelTab: PanelTab;

  toggleSidebar(): void;
  togglePanel(): void;
  /** Shows the panel on one tab, out of focus mode. */
  showPanelTab(tab: PanelTab): void;
  setFocusMode(on: boolean): void;
  openSettings(): void;
  closeSettings(): void;
  openSignIn(): void;
  closeSignIn(): void;
  /** A document is shown: the sidebar steps aside. */
  readingStarted(): void;
  /** Back to the library: the sidebar returns and focus mode ends. */
  readingEnded(): void;
}

export const LayoutStore = createStore<LayoutState>((set) => ({
  showSidebar: true,
  showPanel: true,
  focusMode: false,
  settingsOpen: false,
  signInOpen: false,
  panelTab: 'assistant',

  toggleSidebar: () => set((s) => ({ showSidebar: !s.showSidebar })),
  togglePanel: () => set((s) => ({ showPanel: !s.showPanel })),
  showPanelTab: (tab) => set({ showPanel: true, panelTab: tab, focusMode: false }),
  setFocusMode: (on) => set((s) => (s.focusMode === on ? s : { focusMode: on })),
  openSettings: () => set({ settingsOpen: true, signInOpen: false }),
  closeSettings: () => set((s) => (s.settingsOpen ? { settingsOpen: false } : s)),
  openSignIn: () => set({ signInOpen: true, settingsOpen: false }),
  closeSignIn: () => set((s) => (s.signInOpen ? { signInOpen: false } : s)),
  readingStarted: () => set((s) => (s.showSidebar ? { showSidebar: false } : s)),
  readingEnded: () => set({ showSidebar: true, focusMode: false }),
}));
