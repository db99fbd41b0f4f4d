import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import './fonts';
import './styles.css';
import { initI18n } from './i18n';
import { initShell } from './shell';
import { createQueryClient } from './api/queryClient';
import { useSession } from './stores/session';
import { AppRoot } from './app/AppRoot';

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
