import { useTranslation } from 'react-i18next';
import { TitleBar } from '../../components/TitleBar';
import { ToastView } from '../../components/ToastView';

/** Stand-in body for a screen that has not been built yet. */
function Pending({ name, label }: { name: string; label: string }) {
  return (
    <section className="animate-vs-slide p-8" data-screen={name}>
      <h1 className="text-[20px] font-bold text-t1">{label}</h1>
      <p className="mt-2 font-mono text-[12px] text-t4">
        {name}
      </p>
    </section>
  );
}

export function SettingsScreen() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col">
      <TitleBar crumb={t('nav.settings')} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <Pending name="SettingsScreen" label={t('nav.settings')} />
      </div>
      <ToastView />
    </div>
  );
}
