// A one-line input for a folder name: Enter or leaving the field saves, Escape closes. It closes
// only when the save reports success, so a refused name stays for correcting.

import { useEffect, useRef, useState } from 'react';

export const FOLDER_NAME_MAX = 100;

export function FolderNameInput(props: {
  label: string;
  initial?: string;
  onSave: (name: string) => Promise<boolean>;
  onClose: () => void;
}) {
  const { label, initial = '', onSave, onClose } = props;
  const [text, setText] = useState(initial);
  const input = useRef<HTMLInputElement>(null);
  const saving = useRef(false);
  const closed = useRef(false);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  const close = () => {
    if (closed.current) return;
    closed.current = true;
    onClose();
  };

  const save = async () => {
    if (saving.current || closed.current) return;
    if (!text.trim() || text.trim() === initial.trim()) {
      close();
      return;
    }
    saving.current = true;
    try {
      if (await onSave(text)) close();
    } finally {
      saving.current = false;
    }
  };

  return (
    <input
      ref={input}
      className="folder-name-input"
      aria-label={label}
      placeholder="Folder name"
      maxLength={FOLDER_NAME_MAX}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => void save()}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          void save();
        } else if (e.key === 'Escape') {
          // Escape belongs to this field: no menu or focus mode closes with it.
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    />
  );
}
