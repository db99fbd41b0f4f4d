import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowLeft } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { appApi } from '../../api/client';
import { qk } from '../../api/queryClient';
import { CreditsPill } from '../../components/CreditsPill';
import { TitleBar } from '../../components/TitleBar';
import { ToastView } from '../../components/ToastView';
import { Button, Field } from '../../components/ui';
import { currentLanguage, setLanguage } from '../../i18n';
import { appVersion } from '../../shell';
import { useSession } from '../../stores/session';
import { toast } from '../../stores/toast';
import { updateFlow } from '../../update/updateFlow';
import { CreditsView } from './CreditsView';
import { McpServerCard } from './McpServerCard';
import {
  FAILED_CONNECTION,
  connectionGrade,
  failureCode,
  isPicked,
  offeredResolutions,
  pickedResolution,
  readCatalogue,
  readSettings,
  refLimitFor,
  resolutionLabel,
  type ConnectionGrade,
  type ModelOption,
} from './settingsLogic';

type Tab = 'account' | 'ai' | 'other';
const TABS: { id: Tab; label: string }[] = [
  { id: 'account', label: 'settings.tabAccount' },
  { id: 'ai', label: 'settings.tabAi' },
  { id: 'other', label: 'settings.tabOther' },
];

/** The account page: who is signed in, the AI service and models, and the interface language. */
export function SettingsScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [tab, setTab] = useState<Tab>('account');
  return (
    <div className="flex h-full flex-col">
      <TitleBar crumb={t('nav.account')} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <section className="animate-vs-slide mx-auto max-w-3xl p-8" data-screen="SettingsScreen">
          <button type="button" onClick={() => navigate('/')} className="inline-flex items-center gap-1 text-[12px] text-t3 hover:text-t1">
            <ArrowLeft size={14} aria-hidden />
            {t('nav.backToProjects')}
          </button>
          <h1 className="mt-3 text-[20px] font-bold text-t1">{t('nav.settings')}</h1>
          <div className="mt-4 flex gap-5 border-b border-line" role="tablist">
            {TABS.map((x) => (
              <button
                key={x.id}
                type="button"
                role="tab"
                aria-selected={tab === x.id}
                data-tab={x.id}
                onClick={() => setTab(x.id)}
                className={`-mb-px border-b-2 pb-2 text-[13px] ${tab === x.id ? 'border-accent text-t1' : 'border-transparent text-t3 hover:text-t1'}`}
              >
                {t(x.label)}
              </button>
            ))}
          </div>
          <div className="mt-5">
            {tab === 'account' && <AccountTab />}
            {tab === 'ai' && <AiTab />}
            {tab === 'other' && <OtherTab />}
          </div>
        </section>
      </div>
      <ToastView />
    </div>
  );
}

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="rounded-xl border border-line bg-card p-5">
      <h2 className="mb-4 text-[14px] font-bold text-t1">{title}</h2>
      {children}
    </div>
  );
}

function AccountTab() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const logout = useSession((s) => s.logout);
  const auth = useQuery({ queryKey: qk.authStatus(), queryFn: () => appApi.authStatus() });
  const signedIn = auth.data?.logged_in === true;
  const usage = useQuery({
    queryKey: qk.usage(),
    queryFn: () => appApi.aiUsageSummary(30) as Promise<{ total_calls?: number; total_credits?: number }>,
    enabled: signedIn,
    retry: false,
  });
  const signOut = async () => {
    try {
      await appApi.authLogout();
    } catch {
      return;
    }
    logout();
    navigate('/login', { replace: true });
  };

  return (
    <Card title={t('settings.account')}>
      {signedIn ? (
        <div className="flex items-start justify-between gap-4" data-testid="account-signed-in">
          <div className="space-y-1.5 text-[13px] text-t2">
            <div>
              {t('settings.loggedInAs')}: <span className="font-mono text-accent">{auth.data?.email ?? '—'}</span>
            </div>
            <div className="flex items-center gap-1">
              {t('settings.plan')}: {auth.data?.plan ?? 'free'} · {t('settings.credits')}:
              <CreditsPill value={auth.data?.credits ?? 0} />
            </div>
            {usage.data && (
              <div data-testid="account-usage">
                {t('settings.usage')}:{' '}
                {t('settings.usageCalls', { calls: usage.data.total_calls ?? 0, credits: usage.data.total_credits ?? 0 })}
              </div>
            )}
          </div>
          <Button variant="danger" onClick={() => void signOut()}>
            {t('settings.logout')}
          </Button>
        </div>
      ) : (
        <div className="flex items-center justify-between gap-4" data-testid="account-guest">
          <span className="text-[13px] text-t3">{t('settings.notLoggedIn')}</span>
          <Button onClick={() => navigate('/login')}>{t('settings.toLogin')}</Button>
        </div>
      )}
      {signedIn && <CreditsView />}
    </Card>
  );
}

function AiTab() {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const auth = useQuery({ queryKey: qk.authStatus(), queryFn: () => appApi.authStatus() });
  const signedIn = auth.data?.logged_in === true;
  const settingsQuery = useQuery({ queryKey: qk.settings(), queryFn: async () => readSettings(await appApi.settingsGet()) });
  const models = useQuery({
    queryKey: qk.aiModels(),
    queryFn: async () => readCatalogue(await appApi.aiModels()),
    enabled: signedIn,
    retry: false,
  });
  const settings = settingsQuery.data ?? {};
  const catalogue = signedIn ? models.data : undefined;
  const [testing, setTesting] = useState(false);
  const [verdict, setVerdict] = useState<ConnectionGrade | null>(null);

  const save = (key: string, value: string) => {
    appApi.settingsSet(key, value).then(
      () => {
        toast(t('settings.saved'), 'success');
        void qc.invalidateQueries({ queryKey: qk.settings() });
      },
      () => undefined,
    );
  };
  const chooseVideo = (id: string) => {
    save('model_video', id);
    save('video_ref_limit', refLimitFor(catalogue?.video ?? [], id));
  };
  const testConnection = async () => {
    setTesting(true);
    const started = performance.now();
    try {
      await appApi.settingsTestConnection();
      setVerdict(connectionGrade(performance.now() - started));
    } catch (err) {
      setVerdict(FAILED_CONNECTION);
      toast(t('settings.testFail', { code: failureCode(err) }), 'error');
    } finally {
      setTesting(false);
    }
  };
  const resolutions = offeredResolutions(catalogue?.video, settings.model_video);
  const picked = pickedResolution(settings);

  return (
    <Card title={t('settings.aiService')}>
      <div className="flex items-center gap-3">
        <Button variant="secondary" disabled={testing} onClick={() => void testConnection()}>
          {t('settings.test')}
        </Button>
        <span className={`text-[13px] ${testing ? 'text-t3' : (verdict?.color ?? '')}`} data-testid="connection-verdict">
          {testing ? '…' : verdict ? t(verdict.label) : ''}
        </span>
      </div>
      {catalogue && (
        <div className="mt-5 space-y-4">
          <ModelPicker label={t('settings.videoModel')} options={catalogue.video} value={settings.model_video ?? ''} onChange={chooseVideo} />
          <ModelPicker label={t('settings.imageModel')} options={catalogue.image} value={settings.model_image ?? ''} onChange={(id) => save('model_image', id)} />
          <ModelPicker label={t('settings.llmModel')} options={catalogue.llm} value={settings.model_llm ?? ''} onChange={(id) => save('model_llm', id)} />
        </div>
      )}
      <Field label={t('settings.resolution')} className="mt-4">
        <div className="flex flex-wrap gap-2" data-testid="resolution-picker">
          {resolutions.map((r) => (
            <button key={r} type="button" onClick={() => save('resolution', r)} className={pickClass(r === picked) + ' font-mono'} data-picked={r === picked}>
              {resolutionLabel(r)}
            </button>
          ))}
        </div>
      </Field>
    </Card>
  );
}

const pickClass = (on: boolean) =>
  `rounded-lg border px-3 py-1.5 text-[12px] ${on ? 'border-accent text-accent' : 'border-line text-t2 hover:border-t4'}`;

function ModelPicker({ label, options, value, onChange }: { label: string; options: ModelOption[]; value: string; onChange: (id: string) => void }) {
  const { t } = useTranslation();
  return (
    <Field label={label}>
      <div className="flex flex-wrap gap-2">
        {options.map((o) => (
          <button key={o.id} type="button" title={o.id} onClick={() => onChange(o.id)} className={pickClass(isPicked(o, value))} data-picked={isPicked(o, value)}>
            {o.name}
            {o.is_default && <span className="ml-1.5 rounded bg-navsel px-1 text-[10px] text-t3">{t('settings.modelDefault')}</span>}
          </button>
        ))}
      </div>
    </Field>
  );
}

function OtherTab() {
  const { t, i18n } = useTranslation();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    appVersion().then(
      (v) => setVersion(v || null),
      () => setVersion(null),
    );
  }, []);
  const lang = i18n.language || currentLanguage();
  return (
    <Card title={t('settings.general')}>
      <Field label={t('settings.language')}>
        <div className="flex gap-2" data-testid="language-picker">
          {(
            [
              ['zh-CN', '中文'],
              ['en-US', 'English'],
            ] as const
          ).map(([code, name]) => (
            <button key={code} type="button" data-lang={code} onClick={() => void setLanguage(code)} className={pickClass(lang === code)}>
              {name}
            </button>
          ))}
        </div>
      </Field>
      <hr className="my-5 border-line" />
      <UpdateCard version={version} />
      <McpServerCard />
    </Card>
  );
}

function UpdateCard({ version }: { version: string | null }) {
  const { t } = useTranslation();
  const [checking, setChecking] = useState(false);
  // A second press before the button shows as disabled must not end the first check's busy look.
  const running = useRef(false);
  const check = async () => {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    try {
      await updateFlow.checkForUpdates();
    } finally {
      running.current = false;
      setChecking(false);
    }
  };
  return (
    <Field label={t('settings.version')}>
      <div className="flex items-center gap-3">
        <Button variant="secondary" disabled={checking} onClick={() => void check()} data-testid="check-update">
          {checking ? t('settings.checking') : t('settings.checkUpdate')}
        </Button>
        <span className="font-mono text-[12px] text-t3" data-testid="app-version">
          {version ? `${t('brandName')} · v${version}` : '—'}
        </span>
      </div>
    </Field>
  );
}
