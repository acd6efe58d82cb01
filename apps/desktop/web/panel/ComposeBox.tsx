// The box under a panel tab where the reader writes a question or a note: a context line (a
// quoted passage that can be removed, or a plain text), a two-line text area that sends on Enter,
// and a send button.

import { useEffect, type ReactNode, type RefObject } from 'react';
import { onFocusRequest, type FocusSignal } from '../api/events';
import { IconButton } from '../ui/IconButton';
import { Icon, type IconName } from '../ui/icons';
import { quoteChip } from './quote';

export function ComposeBox({
  quote,
  removeQuoteLabel,
  onRemoveQuote,
  context,
  areaRef,
  focusOn,
  value,
  onChange,
  placeholder,
  label,
  sendLabel,
  sendIcon,
  sendDisabled,
  onSend,
  escapeRemovesQuote = false,
}: {
  quote: string | null;
  removeQuoteLabel: string;
  onRemoveQuote: () => void;
  /** Escape in the text area removes the quoted passage (and goes no further). */
  escapeRemovesQuote?: boolean;
  context: ReactNode;
  areaRef: RefObject<HTMLTextAreaElement | null>;
  /** The focus request that puts the keyboard focus in the text area. */
  focusOn: FocusSignal;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  label: string;
  sendLabel: string;
  sendIcon: IconName;
  sendDisabled: boolean;
  onSend: () => void;
}) {
  useEffect(() => onFocusRequest(focusOn, () => areaRef.current?.focus()), [focusOn, areaRef]);

  return (
    <div className="ask-box">
      <div className="ask-context">
        {quote !== null ? (
          <span className="chip">
            <span className="chip-text">{quoteChip(quote)}</span>
            <IconButton icon="close" size={12} label={removeQuoteLabel} onClick={onRemoveQuote} />
          </span>
        ) : (
          <span>{context}</span>
        )}
      </div>
      <div className="ask-row">
        <textarea
          ref={areaRef}
          rows={2}
          value={value}
          placeholder={placeholder}
          aria-label={label}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey) {
              event.preventDefault();
              onSend();
            } else if (event.key === 'Escape' && escapeRemovesQuote && quote !== null) {
              event.preventDefault();
              event.stopPropagation();
              onRemoveQuote();
            }
          }}
        />
        <button type="button" aria-label={sendLabel} disabled={sendDisabled} onClick={onSend}>
          <Icon name={sendIcon} size={16} />
        </button>
      </div>
    </div>
  );
}
