import { ArrowRight, Check, CircleCheck, Globe, Rocket, Shield, type LucideIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../components/ui/Button';
import { accountNumbers } from '../frame/accountCard';
import { readStored, writeStored } from '../lib/storage';
import { useSession } from '../state/session';
import type { UserInfo } from '../state/types';
import { SignInForm } from './SignInForm';

const ONBOARDED_KEY = 'quorvel:onboarded';
const STEPS = ['welcome', 'login', 'subscription', 'proxy'] as const;
type Step = (typeof STEPS)[number];

/** Whether this machine has been through the onboarding, and the way to mark it done. */
export function useOnboarded(): [boolean, () => void] {
  const [onboarded, setOnboarded] = useState(() => readStored(ONBOARDED_KEY) === 'true');
  const finish = () => {
    writeStored(ONBOARDED_KEY, 'true');
    setOnboarded(true);
  };
  return [onboarded, finish];
}

function StepIcon({ icon: Icon }: { icon: LucideIcon }) {
  return (
    <span className="mx-auto flex h-16 w-16 items-center justify-center rounded-2xl bg-primary/15 text-primary">
      <Icon aria-hidden="true" className="h-8 w-8" />
    </span>
  );
}

function Tile({ icon: Icon, text }: { icon: LucideIcon; text: string }) {
  return (
    <li className="flex flex-col items-center gap-2 rounded-xl border border-border bg-background p-3 text-xs">
      <Icon aria-hidden="true" className="h-5 w-5 text-primary" />
      {text}
    </li>
  );
}

function Next({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <Button className="h-10 w-full" onClick={onClick}>
      {children}
    </Button>
  );
}

function AccountSummary({ account, onContinue }: { account: UserInfo; onContinue: () => void }) {
  const { t } = useTranslation();
  const levelDesc = useSession().bootstrap?.levelDesc;
  const numbers = accountNumbers(account, levelDesc);
  return (
    <div className="space-y-4">
      <h1 className="text-xl font-semibold">
        {t('onboarding.signedInAs')} {account.true_name}
      </h1>
      <div data-testid="onboarding-summary" className="space-y-1 rounded-xl border border-border bg-background p-4 text-left text-sm">
        <p className="font-medium">{t('onboarding.yourSubscription')}</p>
        <p className="text-muted-foreground">
          {t('onboarding.plan')}: {numbers.plan ?? '—'} · {t('dashboard.expires')}: {account.class_expire}
        </p>
        <p className="text-muted-foreground">
          {t('onboarding.traffic')}: {numbers.used} / {numbers.total} GB
        </p>
      </div>
      <Next onClick={onContinue}>{t('onboarding.continue')}</Next>
    </div>
  );
}

/** The first-run walk from welcome to the main view. */
export function Onboarding({ onFinish }: { onFinish: () => void }) {
  const { t } = useTranslation();
  const { account } = useSession();
  const [step, setStep] = useState<Step>('welcome');
  const next = () => setStep(STEPS[STEPS.indexOf(step) + 1] ?? step);

  let body: ReactNode;
  if (step === 'welcome') {
    body = (
      <div className="space-y-5">
        <StepIcon icon={Rocket} />
        <h1 className="text-2xl font-semibold">{t('onboarding.welcome')}</h1>
        <p className="text-sm text-muted-foreground">{t('onboarding.welcomeDesc')}</p>
        <ul className="grid grid-cols-3 gap-3">
          <Tile icon={Globe} text={t('onboarding.autoSubscription')} />
          <Tile icon={Shield} text={t('onboarding.systemProxyTitle')} />
          <Tile icon={CircleCheck} text={t('onboarding.zeroConfig')} />
        </ul>
        <Next onClick={next}>
          {t('onboarding.getStarted')}
          <ArrowRight aria-hidden="true" className="h-4 w-4" />
        </Next>
      </div>
    );
  } else if (step === 'login') {
    body = account ? (
      <AccountSummary account={account} onContinue={next} />
    ) : (
      <div className="space-y-4 text-left">
        <h1 className="text-center text-xl font-semibold">{t('onboarding.signIn')}</h1>
        <SignInForm remembering={false} />
      </div>
    );
  } else if (step === 'subscription') {
    body = (
      <div className="space-y-4">
        <StepIcon icon={Globe} />
        <h1 className="text-xl font-semibold">{t('onboarding.subscriptionManaged')}</h1>
        <p className="text-sm text-muted-foreground">{t('onboarding.subscriptionDesc')}</p>
        <p className="text-sm text-muted-foreground">{t('onboarding.nodesAppear')}</p>
        <Next onClick={next}>{t('onboarding.continue')}</Next>
      </div>
    );
  } else {
    body = (
      <div className="space-y-4">
        <StepIcon icon={Shield} />
        <h1 className="text-xl font-semibold">{t('onboarding.systemProxyTitle')}</h1>
        <p className="rounded-xl border border-border bg-background p-3 text-sm">
          {t('settings.autoConnect')}: {t('onboarding.offByDefault')}
        </p>
        <Next onClick={onFinish}>
          <Check aria-hidden="true" className="h-4 w-4" />
          {t('onboarding.startUsing')}
        </Next>
      </div>
    );
  }

  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      <div data-testid={`onboarding-${step}`} className="w-full max-w-md rounded-2xl border border-border bg-card p-8 text-center shadow-sm">
        <ol aria-hidden="true" className="mb-6 flex justify-center gap-1.5">
          {STEPS.map((each) => (
            <li key={each} className={`h-1.5 w-8 rounded-full ${each === step ? 'bg-primary' : 'bg-muted'}`} />
          ))}
        </ol>
        {body}
      </div>
    </main>
  );
}
