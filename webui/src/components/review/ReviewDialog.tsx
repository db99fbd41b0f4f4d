import { CheckCircle2, Lightbulb, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { aiFailureKeys } from '../../api/failure';
import type { ReviewResult } from '../../api/types';
import { toast } from '../../stores/toast';
import { Button, Modal } from '../ui';
import { canApply, severityColor } from './reviewRules';

export interface ReviewDialogProps {
  /** The review call, run once when the dialog opens. */
  review: () => Promise<ReviewResult>;
  onClose: () => void;
  /** Adopts the revised text; without it no Apply button is offered. */
  onApply?: (revised: string) => void;
  title?: string;
  applyLabel?: string;
}

/** The language model's review of a text: summary, issues and an optional revision to adopt. */
export function ReviewDialog({ review, onClose, onApply, title, applyLabel }: ReviewDialogProps) {
  const { t } = useTranslation();
  // One call per opening: re-rendering never repeats it.
  const [state, setState] = useState<{ result?: ReviewResult; failed?: boolean }>({});
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    review().then(
      (result) => setState({ result }),
      (err) => {
        setState({ failed: true });
        toast(t(aiFailureKeys(err, 'errors.unknown')), 'error');
      },
    );
  }, [review, t]);

  const result = state.result;
  const apply = () => {
    if (!result || !onApply) return;
    onApply(result.revised);
    toast(t('review.applied'), 'success');
    onClose();
  };

  return (
    <Modal open onClose={onClose} title={title ?? t('review.title')} width={560}>
      <div data-testid="review-dialog">
        {!state.result && !state.failed && (
          <div className="flex flex-col items-center justify-center gap-3 py-10 text-center text-[13px] text-t3">
            <Loader2 size={22} className="animate-spin text-accent" aria-hidden />
            {t('review.checking')}
          </div>
        )}
        {state.failed && <p className="py-8 text-center text-[13px] text-err">{t('errors.unknown')}</p>}
        {result && (
          <div className="space-y-3">
            {result.summary ? <p className="text-[13px] leading-relaxed text-t2 whitespace-pre-line">{result.summary}</p> : null}
            {(result.issues?.length ?? 0) === 0 ? (
              <div className="flex items-center gap-2 rounded-lg border border-ok/30 bg-ok/10 px-3 py-2.5 text-[13px] text-ok">
                <CheckCircle2 size={16} aria-hidden />
                {t('review.noIssues')}
              </div>
            ) : (
              <ul className="max-h-[52vh] space-y-2 overflow-y-auto pr-1" data-testid="review-issues">
                {result.issues.map((issue, i) => (
                  <li key={i} className="rounded-lg border border-line bg-card-deep px-3 py-2.5">
                    <div className="flex items-center gap-2">
                      <span
                        className="h-2 w-2 shrink-0 rounded-full"
                        style={{ background: severityColor(issue.severity) }}
                        data-severity-color={severityColor(issue.severity)}
                      />
                      {issue.category ? (
                        <span className="rounded bg-navsel px-1.5 py-0.5 text-[10.5px] text-t3">{issue.category}</span>
                      ) : null}
                      <span className="text-[13px] font-medium text-t1">{issue.title}</span>
                    </div>
                    {issue.detail ? <p className="mt-1 text-[12.5px] leading-relaxed text-t3">{issue.detail}</p> : null}
                    {issue.suggestion ? (
                      <p className="mt-1 flex items-start gap-1.5 text-[12.5px] leading-relaxed text-accent">
                        <Lightbulb size={13} className="mt-[3px] shrink-0" aria-hidden />
                        <span>{issue.suggestion}</span>
                      </p>
                    ) : null}
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose} data-testid="review-ignore">
            {t('review.ignore')}
          </Button>
          {canApply(result, !!onApply) && (
            <Button onClick={apply} data-testid="review-apply">
              {applyLabel ?? t('review.apply')}
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}
