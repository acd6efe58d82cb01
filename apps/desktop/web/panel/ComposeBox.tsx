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
}: {
  quote: string | null;
  removeQuoteLabel: string;
  onRemoveQuote: () => void;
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
            {quoteChip(quote)}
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
