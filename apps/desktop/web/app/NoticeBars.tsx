// The window's notice bars from the remote configuration: update required or the hosted AI
// paused, and an announcement the user has not closed.

import { RemoteConfigStore } from '../stores/remote_config';
import { SettingsStore } from '../stores/settings';
import { UpdatesStore } from '../stores/updates';
import { useStore } from '../stores/create_store';
import { IconButton } from '../ui/IconButton';

export function NoticeBars() {
  const config = useStore(RemoteConfigStore, (s) => s.remoteConfig);
  const updateState = useStore(UpdatesStore, (s) => s.updateState);
  const ownKey = useStore(SettingsStore, (s) => s.settings?.ai.useOwnKey === true);
  const dismissed = useStore(RemoteConfigStore, (s) => s.dismissedAnnouncement);
  if (!config) return null;
  const announcement = config.announcement;
  return (
    <>
      {config.updateRequired ? (
        <div className="notice-bar update" role="alert">
          <span>
            This version of Zorvane needs an update. Reading still works; AI and sync start again
            once it's updated.
          </span>
          <button
            type="button"
            className="primary"
            disabled={updateState !== 'idle'}
            onClick={() => void UpdatesStore.get().updateNow()}
          >
            {updateState === 'downloading' ? 'Updating…' : 'Update now'}
          </button>
        </div>
      ) : (
        config.hostedAiPaused &&
        !ownKey && (
          <div className="notice-bar paused" role="status">
            Zorvane's AI is paused for now. Reading works, and translations you've already seen
            are still here.
          </div>
        )
      )}
      {announcement && announcement !== dismissed && (
        <div className="notice-bar announcement" role="status">
          <span dir="auto">{announcement}</span>
          <IconButton
            icon="close"
            label="Close"
            onClick={() => RemoteConfigStore.get().dismissAnnouncement()}
          />
        </div>
      )}
    </>
  );
}
