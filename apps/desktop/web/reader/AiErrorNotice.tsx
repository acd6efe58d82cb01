// The one view of a failed AI request.

import type { ErrorRecord } from '../api/errors';
import { AccountStore } from '../stores/account';
import { useStore } from '../stores/create_store';
import { LayoutStore } from '../stores/layout';
import { UpdatesStore } from '../stores/updates';
import { noticeContent, type NoticeAction } from '../ui/ai_error_notice';

export function AiErrorNotice({
  error,
  onRetry,
  onOtherModel,
}: {
  error: ErrorRecord;
  onRetry?: () => void;
  onOtherModel?: () => void;
}) {
  const signedIn = useStore(AccountStore, (s) => s.account.signedIn);
  const content = noticeContent(error, signedIn, { retry: !!onRetry, otherModel: !!onOtherModel });

  const run = async (action: NoticeAction) => {
    switch (action) {
      case 'add-key':
        LayoutStore.get().openSettings();
        break;
      case 'sign-in-again':
        await AccountStore.get().signOut();
        LayoutStore.get().openSignIn();
        break;
      case 'sign-in':
      case 'create-account':
        LayoutStore.get().openSignIn();
        break;
      case 'update':
        await UpdatesStore.get().updateNow();
        break;
      case 'retry':
        onRetry?.();
        break;
      case 'other-model':
        onOtherModel?.();
        break;
    }
  };

  return (
    <div className={`error-notice ${error.kind}`} role="alert">
      <strong>{content.title}</strong>
      <p>{content.text}</p>
      {content.buttons.length > 0 && (
        <div className="error-actions">
          {content.buttons.map((button) => (
            <button
              key={button.action}
              type="button"
              className={button.primary ? 'primary' : undefined}
              onClick={() => void run(button.action)}
            >
              {button.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
