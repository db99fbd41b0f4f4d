import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { appApi } from '../../api/client';
import { failureKeys } from '../../api/failure';
import { CLOUD_HOST } from '../../config';
import { Button, TextInput } from '../../components/ui';
import { ToastView } from '../../components/ToastView';
import { useSession } from '../../stores/session';
import { useToasts } from '../../stores/toast';
import { forgetRememberedLogin, readRememberedLogin, storeRememberedLogin } from './remembered';

type Mode = 'login' | 'register' | 'forgot';

export function LoginScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const show = useToasts((s) => s.show);
  const setCloudUser = useSession((s) => s.setCloudUser);

  const [mode, setMode] = useState<Mode>('login');
  const [email, setEmail] = useState('');
  const [nickname, setNickname] = useState('');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(false);
  const [code, setCode] = useState('');
  const [codeSent, setCodeSent] = useState(false);
  const [busy, setBusy] = useState(false);
  // What the user typed before the remembered sign-in arrived wins.
  const touched = useRef(false);

  useEffect(() => {
    let alive = true;
    readRememberedLogin().then((saved) => {
      if (!alive || !saved || touched.current) return;
      setEmail(saved.email);
      setPassword(saved.password);
      setRemember(true);
    });
    return () => {
      alive = false;
    };
  }, []);

  const switchMode = (next: Mode) => {
    setMode(next);
    setCode('');
    setCodeSent(false);
    setPassword('');
  };

  const submit = async () => {
    if (busy) return;
    if (!email.includes('@') || password.length < 8) {
      show(t('errors.E_PARAM'), 'error');
      return;
    }
    setBusy(true);
    const nick = nickname.trim();
    try {
      if (mode === 'register') {
        await appApi.authRegister(email, password, nick || undefined);
        show(t('login.registered'), 'success');
      } else {
        await appApi.authLogin(email, password);
        show(t('login.loggedIn'), 'success');
      }
      try {
        if (remember) await storeRememberedLogin(email, password);
        else await forgetRememberedLogin();
      } catch {
        // The account is signed in; failing to remember must not undo that.
      }
      setCloudUser(nick || email.slice(0, email.indexOf('@')));
      navigate('/', { replace: true });
    } catch (err) {
      show(t(failureKeys(err, 'login.loginFailed')), 'error');
    } finally {
      setBusy(false);
    }
  };

  const sendCode = async () => {
    if (busy) return;
    if (!email.includes('@')) {
      show(t('login.emailNeeded'), 'warning');
      return;
    }
    setBusy(true);
    try {
      await appApi.authForgot(email);
      setCodeSent(true);
      show(t('login.codeSent'), 'success');
    } catch (err) {
      show(t(failureKeys(err)), 'error');
    } finally {
      setBusy(false);
    }
  };

  const reset = async () => {
    if (busy) return;
    if (code.length !== 6 || password.length < 8) {
      show(t('errors.E_PARAM'), 'error');
      return;
    }
    setBusy(true);
    try {
      await appApi.authReset(email, code, password);
      show(t('login.resetDone'), 'success');
      switchMode('login');
    } catch (err) {
      show(t(failureKeys(err, 'login.codeInvalid')), 'error');
    } finally {
      setBusy(false);
    }
  };

  const onEnter = (action: () => void) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      action();
    }
  };

  const typed = <T,>(set: (v: T) => void) => (v: T) => {
    touched.current = true;
    set(v);
  };

  return (
    <div
      className="flex h-full w-full items-center justify-center overflow-auto"
      style={{ background: 'radial-gradient(ellipse at 50% -10%, #1c2233, #111216 55%)' }}
    >
      <ToastView />
      <div className="animate-vs-slide flex w-[400px] flex-col items-center py-8">
        <div
          className="flex h-14 w-14 items-center justify-center rounded-2xl text-[26px] font-bold text-on-accent"
          style={{ background: 'linear-gradient(135deg,#e8a33d,#8a5a1d)' }}
          aria-hidden
        >
          V
        </div>
        <h1 className="mt-3 text-[24px] font-bold">{t('brandName')}</h1>
        <div className="mt-1 font-mono text-[10px] tracking-[0.2em] text-t4 uppercase">AI FILM DIRECTOR WORKBENCH</div>

        <div className="mt-6 w-full rounded-2xl border border-line bg-card p-6" data-testid="login-card" data-mode={mode}>
          {mode === 'forgot' ? (
            <div className="flex flex-col gap-3">
              <div className="text-[15px] font-bold">{t('login.forgotTitle')}</div>
              <div className="flex gap-2">
                <TextInput
                  autoFocus
                  type="email"
                  name="email"
                  placeholder={t('login.email')}
                  value={email}
                  onChange={(e) => typed(setEmail)(e.target.value)}
                />
                <Button variant="secondary" className="shrink-0" disabled={busy} onClick={sendCode}>
                  {t('login.sendCode')}
                </Button>
              </div>
              {codeSent && (
                <>
                  <TextInput
                    name="code"
                    inputMode="numeric"
                    className="text-center font-mono tracking-[0.5em]"
                    placeholder={t('login.code')}
                    value={code}
                    onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 6))}
                  />
                  <TextInput
                    type="password"
                    name="newPassword"
                    placeholder={t('login.newPassword')}
                    value={password}
                    onChange={(e) => setPassword(e.target.value)}
                    onKeyDown={onEnter(reset)}
                  />
                  <Button disabled={busy} onClick={reset}>
                    {t('login.resetSubmit')}
                  </Button>
                </>
              )}
              <button type="button" className="mt-1 text-left text-[12px] text-t3 hover:text-t1" onClick={() => switchMode('login')}>
                {t('login.backToLogin')}
              </button>
            </div>
          ) : (
            <div className="flex flex-col gap-3">
              <TextInput
                autoFocus
                type="email"
                name="email"
                placeholder={t('login.email')}
                value={email}
                onChange={(e) => typed(setEmail)(e.target.value)}
              />
              {mode === 'register' && (
                <TextInput
                  name="nickname"
                  maxLength={40}
                  placeholder={t('login.nickname')}
                  value={nickname}
                  onChange={(e) => setNickname(e.target.value)}
                />
              )}
              <TextInput
                type="password"
                name="password"
                placeholder={mode === 'register' ? `${t('login.password')} (${t('login.passwordHint')})` : t('login.password')}
                value={password}
                onChange={(e) => typed(setPassword)(e.target.value)}
                onKeyDown={onEnter(submit)}
              />
              {mode === 'login' ? (
                <div className="flex items-center justify-between text-[12px]">
                  <label className="flex cursor-pointer items-center gap-1.5 text-t3">
                    <input
                      type="checkbox"
                      name="remember"
                      checked={remember}
                      onChange={(e) => typed(setRemember)(e.target.checked)}
                      className="accent-accent"
                    />
                    {t('login.remember')}
                  </label>
                  <button type="button" className="text-t3 hover:text-t1" onClick={() => switchMode('forgot')}>
                    {t('login.forgot')}
                  </button>
                </div>
              ) : (
                <div className="text-[12px] text-accent">{t('login.registerHint')}</div>
              )}
              <Button className="w-full" disabled={busy} onClick={submit} data-testid="login-submit">
                {mode === 'register' ? t('login.register') : t('login.submit')}
              </Button>
              <div className="border-t border-hair pt-3 text-center text-[12px]">
                <button
                  type="button"
                  className="text-t3 hover:text-t1"
                  onClick={() => switchMode(mode === 'login' ? 'register' : 'login')}
                >
                  {mode === 'login' ? t('login.toRegister') : t('login.toLogin')}
                </button>
              </div>
            </div>
          )}
        </div>

        <div className="mt-4 text-center font-mono text-[10.5px] text-t4">{CLOUD_HOST}</div>
        <div className="text-center font-mono text-[10.5px] text-t4">V1.0.0</div>
      </div>
    </div>
  );
}
