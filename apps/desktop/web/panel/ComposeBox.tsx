// The box under a panel tab where the reader writes a question or a note: a context line (a
// quoted passage that can be removed, or a plain text), a two-line text area that sends on Enter,
// and a send button.

import type { ReactNode, RefObject } from 'react';
import { Icon, type IconName } from '../ui/icons';
import { quoteChip } from './quote';

export function ComposeBox({
  quote,
  removeQuoteLabel,
  onRemoveQuote,
  context,
  areaRef,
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
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  label: string;
  sendLabel: string;
  sendIcon: IconName;
  sendDisabled: boolean;
  onSend: () => void;
}) {
  return (
    <div className="ask-box">
      <div className="ask-context">
        {quote !== null ? (
          <span className="chip">
            {quoteChip(quote)}
            <button type="button" className="icon-button" aria-label={removeQuoteLabel} onClick={onRemoveQuote}>
              <Icon name="close" size={12} />
            </button>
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
