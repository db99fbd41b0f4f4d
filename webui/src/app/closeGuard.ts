import { exitApp } from '../shell';
import { confirmLeave, holdsUnsavedWork } from '../stores/unsaved';

declare global {
  interface Window {
    /**
     * Called by the shell when the window is asked to close. True lets it
     * close now; false means the page is asking the user and ends the app
     * itself once they choose to leave.
     */
    __vistoraCloseRequested?: () => boolean;
  }
}

export function installCloseGuard(w: Window = window): () => void {
  w.__vistoraCloseRequested = () => {
    if (!holdsUnsavedWork()) return true;
    void confirmLeave().then((leave) => leave && exitApp().catch(() => undefined));
    return false;
  };
  return () => {
    delete w.__vistoraCloseRequested;
  };
}
