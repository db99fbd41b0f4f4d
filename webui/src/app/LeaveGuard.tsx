import { useEffect } from 'react';
import { useBlocker } from 'react-router';
import { confirmLeave, holdsUnsavedWork } from '../stores/unsaved';

/** Holds a change of screen (a link, back, another project, the account page) until unsaved edits are saved or let go. */
export function LeaveGuard() {
  const blocker = useBlocker(({ currentLocation, nextLocation }) => holdsUnsavedWork() && currentLocation.pathname !== nextLocation.pathname);
  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    let live = true;
    void confirmLeave().then((leave) => {
      if (!live) return;
      if (leave) blocker.proceed();
      else blocker.reset();
    });
    return () => {
      live = false;
    };
  }, [blocker]);
  return null;
}
