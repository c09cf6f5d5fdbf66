import { Lock, Mail } from 'lucide-react';
import { useEffect, useId, useState, type FormEvent, type InputHTMLAttributes, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../components/Spinner';
import { Button } from '../components/ui/Button';
import { Checkbox } from '../components/ui/Checkbox';
import {
  forgetCredentials,
  rememberChosen,
  rememberEmail,
  rememberedEmail,
  rememberedPassword,
  rememberPassword,
} from '../lib/credentials';
import { notify } from '../lib/notify';
import { useSession } from '../state/session';

const SAMPLE_EMAIL = 'name@example.com';

function Field({
  label,
  icon,
  ...input
}: { label: string; icon: ReactNode } & InputHTMLAttributes<HTMLInputElement>) {
  const id = useId();
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <div className="relative">
        <span className="pointer-events-none absolute inset-y-0 left-3 flex items-center text-muted-foreground">{icon}</span>
        <input
          id={id}
          required
          className="h-10 w-full rounded-lg border border-border bg-background pl-10 pr-3 text-sm outline-none placeholder:text-muted-foreground focus:border-primary focus:ring-2 focus:ring-primary/30"
          {...input}
        />
      </div>
    </div>
  );
}

/**
 * E-mail and password form. With `remembering`, it offers the remember-me box and fills in what was
 * remembered: the e-mail from page storage, the password from the system's credential store.
 */
export function SignInForm({ remembering }: { remembering: boolean }) {
  const { t } = useTranslation();
  const session = useSession();
  const [email, setEmail] = useState(() => (remembering ? rememberedEmail() : ''));
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(() => remembering && rememberChosen());
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    const saved = remembering ? rememberedEmail() : '';
    if (saved === '') return;
    let current = true;
    void rememberedPassword(saved).then((found) => {
      // Typing before the store answered wins over the stored password.
      if (current && found !== null) setPassword((typed) => typed || found);
    });
    return () => {
      current = false;
    };
  }, [remembering]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || email === '' || password === '') return;
    setBusy(true);
    if (remembering) {
      if (remember) await rememberEmail(email);
      else await forgetCredentials(email);
    }
    const signedIn = await session.signIn(email, password);
    if (signedIn && remembering && remember && !(await rememberPassword(email, password))) {
      notify.warning(t('login.emailOnly'));
    }
    setBusy(false);
  };

  return (
    <form onSubmit={submit} className="space-y-4" noValidate>
      <Field
        label={t('login.email')}
        icon={<Mail aria-hidden="true" className="h-4 w-4" />}
        type="email"
        autoComplete="username"
        placeholder={SAMPLE_EMAIL}
        autoFocus
        value={email}
        onChange={(event) => setEmail(event.target.value)}
      />
      <Field
        label={t('login.password')}
        icon={<Lock aria-hidden="true" className="h-4 w-4" />}
        type="password"
        autoComplete="current-password"
        value={password}
        onChange={(event) => setPassword(event.target.value)}
      />
      {remembering && (
        <Checkbox label={t('login.remember')} checked={remember} onCheckedChange={setRemember} />
      )}
      {session.error !== null && (
        <p
          role="alert"
          data-testid="sign-in-error"
          className="whitespace-pre-wrap break-words rounded-lg border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm"
        >
          {session.error}
        </p>
      )}
      <Button type="submit" className="h-10 w-full" disabled={busy || email === '' || password === ''}>
        {busy && <Spinner />}
        {busy ? t('login.submitting') : t('login.submit')}
      </Button>
    </form>
  );
}
