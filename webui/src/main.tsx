import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './styles.css';
import { initI18n } from './i18n';
import { initShell } from './shell';
import { createQueryClient } from './api/queryClient';
import { useSession } from './stores/session';
import { AppRoot } from './app/AppRoot';

// The faces' rules are a stylesheet of their own, loaded after the first
// frame: in the page's head they would hold back its first paint for a
// download the text does not wait for (every face swaps in when it arrives).
void import('./fonts');

// Catalogues are ready before the first draw. The session store reads page
// storage synchronously when it is created, which happens here, before the
// router matches its first route.
initShell();
initI18n();
useSession.getState();

const queryClient = createQueryClient();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppRoot />
    </QueryClientProvider>
  </StrictMode>,
);
