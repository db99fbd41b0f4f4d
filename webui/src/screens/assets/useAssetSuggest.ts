import { useTranslation } from 'react-i18next';
import { aiApi } from '../../api/client';
import { aiFailureKeys } from '../../api/failure';
import type { AssetKind } from '../../api/types';
import { useSingleRun } from '../../components/useSingleRun';
import { toast } from '../../stores/toast';

/**
 * Asks the AI for an asset's description from its name and the text so far and
 * hands the answer (and a persona, when one comes) to `apply`; a failure is a notice.
 */
export function useAssetSuggest(projectId: string, kind: AssetKind, apply: (desc: string, persona?: string) => void) {
  const { t } = useTranslation();
  const [busy, run] = useSingleRun();
  const suggest = (name: string, desc: string) =>
    run(async () => {
      try {
        const s = await aiApi.assetAiSuggest(projectId, kind, name || undefined, desc || undefined);
        apply(s.desc_prompt, s.persona_prompt || undefined);
      } catch (err) {
        toast(t(aiFailureKeys(err)), 'error');
      }
    });
  return { suggest, busy };
}
