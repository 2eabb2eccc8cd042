// Delivery of reset reminders: a desktop notification through the host when it can show
// one, the in-page alert otherwise. A reminder whose delivery failed keeps no key, so the
// next check tries it again.
import { collectResetReminders, normalizeResetReminderSettings, uniqueKeys } from './reset-reminders.js';

const BROWSER_STATUS = Object.freeze({ mode: 'in-app', reason: 'preview' });

export function createReminderTransport(invoke, showInApp) {
  const native = typeof invoke === 'function' ? invoke : undefined;
  return {
    async status() {
      if (!native) return { ...BROWSER_STATUS };
      return native('reset_notification_status');
    },
    async deliver(reminder) {
      if (native) {
        try {
          const reply = await native('show_reset_notification', { title: reminder.title, body: reminder.body });
          if (reply?.mode === 'system') return;
        } catch {
          // The in-page alert below stands in for a refused notification.
        }
      }
      await showInApp(reminder);
    },
  };
}

export async function deliverResetReminders(input, deliver) {
  const { reminders } = collectResetReminders(input);
  let sentKeys = normalizeResetReminderSettings(input?.settings).sentKeys;
  let delivered = 0;
  const failures = [];
  for (const reminder of reminders) {
    try {
      await deliver(reminder);
      sentKeys = [reminder.key, ...sentKeys];
      delivered += 1;
    } catch (error) {
      failures.push(error);
    }
  }
  return { sentKeys: uniqueKeys(sentKeys), delivered, failures };
}
