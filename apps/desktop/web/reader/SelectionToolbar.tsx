// The actions offered over a text selection. The toolbar lives only as long as its selection: a
// collapsed or emptied text selection, or a modal dialog opening, closes it, so its actions never
// act on text that is no longer selected and it never floats over a dialog.

import { useEffect } from 'react';
import { run_assistant_on_selection } from '../stores/assistant';
import { useStore } from '../stores/create_store';
import { LayoutStore } from '../stores/layout';
import { noteFromSelection } from '../stores/notes';
import { ReaderStore } from '../stores/reader_store';
import { talkAboutSelection, useTutorAvailable } from '../stores/tutor';
import { Icon, type IconName } from '../ui/icons';
import { FloatingPanel } from './FloatingPanel';
import { pronounce } from './pronounce';
import {
  ask_about_selection,
  clear_selection,
  define_selection,
  isWordLike,
  save_selection_as_word,
  translate_selection,
} from './selection';

interface ToolbarButton {
  icon: IconName;
  label: string;
  key: string | null;
  run: () => void;
}

/** Closes the toolbar when its text selection ends or a modal dialog opens. */
function useToolbarLifetime(shown: boolean): void {
  const modalOpen = useStore(LayoutStore, (s) => s.settingsOpen || s.signInOpen);

  useEffect(() => {
    if (shown && modalOpen) clear_selection();
  }, [shown, modalOpen]);

  useEffect(() => {
    if (!shown) return;
    const ended = () => {
      const selected = window.getSelection();
      if (!selected || selected.isCollapsed || selected.toString().trim() === '') {
        ReaderStore.get().set({ selection: null });
      }
    };
    document.addEventListener('selectionchange', ended);
    return () => document.removeEventListener('selectionchange', ended);
  }, [shown]);
}

export function SelectionToolbar() {
  const selection = useStore(ReaderStore, (s) => s.selection);
  const language = useStore(ReaderStore, (s) => s.sourceLanguage);
  const tutor = useTutorAvailable();
  useToolbarLifetime(selection !== null);
  if (!selection) return null;
  const wordLike = isWordLike(selection.text);

  const buttons: (ToolbarButton | false)[] = [
    { icon: 'translate', label: 'Translate', key: 'T', run: () => void translate_selection() },
    { icon: 'explain', label: 'Explain', key: 'E', run: () => void run_assistant_on_selection('explain') },
    { icon: 'grammar', label: 'Grammar', key: 'G', run: () => void run_assistant_on_selection('grammar') },
    wordLike && { icon: 'define', label: 'Define', key: null, run: () => void define_selection() },
    { icon: 'speak', label: 'Pronounce', key: null, run: () => void pronounce(selection.text, language) },
    { icon: 'ask', label: 'Ask AI', key: 'A', run: ask_about_selection },
    tutor && {
      icon: 'talk',
      label: 'Talk',
      key: null,
      run: () => talkAboutSelection(selection.text, selection.page),
    },
    wordLike && { icon: 'save', label: 'Save word', key: 'V', run: () => void save_selection_as_word() },
    { icon: 'note', label: 'Note', key: 'N', run: noteFromSelection },
  ];

  return (
    <FloatingPanel
      anchor={selection.rect}
      placement="above"
      className="selection-toolbar"
      role="toolbar"
      label="Selection actions"
    >
      {buttons.map(
        (button) =>
          button && (
            <button
              key={button.label}
              type="button"
              title={button.key ? `${button.label} (${button.key})` : button.label}
              onClick={button.run}
            >
              <Icon name={button.icon} size={16} />
              <span>{button.label}</span>
            </button>
          ),
      )}
    </FloatingPanel>
  );
}
