// The AI panel beside the reader: the tab bar with its counts, the own-key notice and the chosen
// tab. Reloads the conversation, notes and saved items when the open document changes.

import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { loadConversation, AssistantStore } from '../stores/assistant';
import { useStore } from '../stores/create_store';
import { LayoutStore } from '../stores/layout';
import { NotesStore } from '../stores/notes';
import { ReaderStore } from '../stores/reader_store';
import { SavedStore } from '../stores/saved';
import { SettingsStore } from '../stores/settings';
import { TutorStore, useTutorAvailable } from '../stores/tutor';
import { IconButton } from '../ui/IconButton';
import { AssistantTab } from './AssistantTab';
import { PageTab } from './PageTab';
import { panelTabs, scrollToShow, tabAfterKey } from './panel_tabs';
import { NotesTab } from './NotesTab';
import { SavedTab } from './SavedTab';
import { WordsTab } from './WordsTab';
import { TutorTab } from './TutorTab';
import './panel.css';

function OwnKeyNotice() {
  const provider = useStore(SettingsStore, (s) => (s.settings?.ai.useOwnKey ? s.settings.ai.provider : null));
  const status = useStore(SettingsStore, (s) => s.keyStatus);
  let who: string | null = null;
  if (provider === 'anthropic' && status?.anthropic === 'none') who = 'an Anthropic';
  if (provider === 'deepseek' && status?.deepseek === 'none') who = 'a DeepSeek';
  if (!who) return null;
  return (
    <div className="setup-notice">
      <span>Add {who} API key to turn on translation and explanations. Reading works without one.</span>
      <button type="button" onClick={() => LayoutStore.get().openSettings()}>
        Set up
      </button>
    </div>
  );
}

/** Scrolls the tab row the least that shows the tab whole. */
function revealTab(row: HTMLElement, tab: HTMLElement) {
  const r = row.getBoundingClientRect();
  const next = scrollToShow({ left: r.left, right: r.right, scrollLeft: row.scrollLeft }, tab.getBoundingClientRect());
  if (next !== row.scrollLeft) row.scrollLeft = next;
}

export function AiPanel() {
  const tab = useStore(LayoutStore, (s) => s.panelTab);
  const documentId = useStore(ReaderStore, (s) => s.documentId);
  const page = useStore(ReaderStore, (s) => s.page);
  const notes = useStore(NotesStore, (s) => s.notes);
  const sentences = useStore(SavedStore, (s) => s.sentences);
  const available = useTutorAvailable();
  const hasTopic = useStore(TutorStore, (s) => s.topic !== null);
  const tutorShown = available || hasTopic;

  useEffect(() => {
    if (AssistantStore.get().documentId !== documentId) void loadConversation(documentId);
    if (documentId === null) return;
    if (NotesStore.get().documentId !== documentId) void NotesStore.get().load(documentId);
    if (SavedStore.get().documentId !== documentId) void SavedStore.get().load(documentId);
  }, [documentId]);

  // The Tutor tab can vanish under the reader (signing out, the own-key mode): the panel then
  // falls back to the assistant rather than showing a tab that is not in its tab bar.
  const shownTab = tab === 'tutor' && !tutorShown ? 'assistant' : tab;
  useEffect(() => {
    if (shownTab !== tab) LayoutStore.set({ panelTab: shownTab });
  }, [shownTab, tab]);

  const tabs = panelTabs({ tutorShown, page, notes, sentences });

  // The row scrolls sideways where the panel is too narrow for it: the selected tab is brought
  // whole into view when it is chosen, when the tabs change and when the row is resized, and a
  // tab whenever it takes the focus.
  const tabRow = useRef<HTMLDivElement>(null);
  const tabsShown = tabs.map((entry) => `${entry.id}:${entry.count ?? ''}`).join(' ');
  useLayoutEffect(() => {
    const row = tabRow.current;
    if (!row) return;
    const reveal = () => {
      const selected = row.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]');
      if (selected) revealTab(row, selected);
    };
    reveal();
    if (typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(reveal);
    observer.observe(row);
    return () => observer.disconnect();
  }, [shownTab, tabsShown]);

  // ← → Home End move the focus and the selection along the row; the keys are taken, so neither
  // the row's own scrolling nor the reader's paging sees them. Keys with a modifier stay shortcuts.
  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const next = tabAfterKey(event.key, tabs.map((entry) => entry.id), shownTab);
    if (next === null) return;
    event.preventDefault();
    LayoutStore.set({ panelTab: next, showPanel: true });
    tabRow.current?.querySelector<HTMLElement>(`[role="tab"][data-tab="${next}"]`)?.focus();
  };

  return (
    <aside className="ai-panel" aria-label="AI assistant">
      <div className="panel-head">
        <div ref={tabRow} className="panel-tabs" role="tablist" onKeyDown={onTabKey}>
          {tabs.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              data-tab={entry.id}
              aria-selected={shownTab === entry.id}
              tabIndex={shownTab === entry.id ? 0 : -1}
              className={shownTab === entry.id ? 'active' : undefined}
              onClick={() => LayoutStore.set({ panelTab: entry.id, showPanel: true })}
              onFocus={(event) => tabRow.current && revealTab(tabRow.current, event.currentTarget)}
            >
              {entry.label}
              {entry.count !== null && (
                <span className="tab-count" aria-label={`${entry.count} on page ${page}`}>
                  {entry.count}
                </span>
              )}
            </button>
          ))}
        </div>
        <IconButton icon="close" size={16} label="Hide panel" onClick={() => LayoutStore.set({ showPanel: false })} />
      </div>
      <OwnKeyNotice />
      <div className="panel-body">
        {shownTab === 'assistant' && <AssistantTab />}
        {shownTab === 'tutor' && <TutorTab />}
        {shownTab === 'page' && <PageTab />}
        {shownTab === 'words' && <WordsTab />}
        {shownTab === 'notes' && <NotesTab />}
        {shownTab === 'saved' && <SavedTab />}
      </div>
    </aside>
  );
}
