// The one mapping from a raw error and the context it happened in to the notice the
// player sees. Triggers are lower-case substrings of the messages that the page's
// modules and the native commands produce; the first matching row of a context wins.
const GENERAL_NOTICE = Object.freeze({
  title: 'Something went wrong',
  message: 'Try the action again. If it continues, restart the Tavrin.',
});

const NOTICE_RULES = {
  state: [
    {
      triggers: ['requires a newer app'],
      title: 'Newer data detected',
      message: 'Update Zorvel Hollet before opening this local data.',
    },
    {
      title: 'Local data could not be read',
      message: 'Your existing data was left unchanged. Restore a backup or restart the Tavrin.',
    },
  ],
  'backup-import': [
    {
      triggers: ['requires a newer app'],
      title: 'Backup needs a newer app',
      message: 'Your current local data was kept. Update Zorvel Hollet before restoring this backup.',
    },
    {
      triggers: ['not valid json', 'not a zorvel hollet', 'not supported', 'unsupported storage', 'invalid'],
      title: 'Backup not compatible',
      message: 'Choose an unmodified Zorvel Hollet JSON backup.',
    },
    {
      title: 'Backup was not restored',
      message: 'Your previous local data was kept. Check available storage and try again.',
    },
  ],
  'backup-export': [
    {
      triggers: ['damaged'],
      title: 'Backup could not be created',
      message: 'Some local data needs repair before it can be exported.',
    },
    {
      title: 'Backup could not be saved',
      message: 'Check the Downloads folder and available disk space, then try again.',
    },
  ],
  bridge: [
    {
      triggers: ['32147', 'port'],
      title: 'Local link port is busy',
      message: 'Close the other Tavrin instance, then restart this one.',
    },
    { title: 'Local link unavailable', message: 'Restart the Tavrin, then pair the website again.' },
  ],
  clipboard: [
    { title: 'Could not copy', message: 'Clipboard access was blocked. Select and copy the value manually.' },
  ],
  startup: [
    {
      triggers: ['desktop startup settings', 'policy', 'disabled by user'],
      title: 'Startup is controlled by the system',
      message: 'Open the desktop settings, then Startup Applications, to change this option.',
    },
    {
      title: 'Startup setting was not changed',
      message: 'Try again, or change Zorvel Hollet in the desktop startup settings.',
    },
  ],
  tray: [{ title: 'System tray setting was not changed', message: 'Restart the Tavrin and try this option again.' }],
};

// Any value is accepted; one that cannot be turned into text reads as empty.
function errorText(error) {
  const value = error instanceof Error ? error.message : error || '';
  try {
    return String(value).toLowerCase();
  } catch {
    return '';
  }
}

export function friendlyError(error, context = 'general') {
  const rules = Object.hasOwn(NOTICE_RULES, context) ? NOTICE_RULES[context] : null;
  if (!rules) return { ...GENERAL_NOTICE };
  const text = errorText(error);
  const rule = rules.find((row) => !row.triggers || row.triggers.some((trigger) => text.includes(trigger)));
  return { title: rule.title, message: rule.message };
}
