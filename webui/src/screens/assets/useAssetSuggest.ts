import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { aiApi } from '../../api/client';
import { aiFailureKeys } from '../../api/failure';
import type { AssetKind } from '../../api/types';
import { toast } from '../../stores/toast';

/**
 * Asks the AI for an asset's description from its name and the text so far and
 * hands the answer (and a persona, when one comes) to `apply`; a failure is a notice.
 */
export function useAssetSuggest(projectId: string, kind: AssetKind, apply: (desc: string, persona?: string) => void) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const suggest = async (name: string, desc: string) => {
    setBusy(true);
    try {
      const s = await aiApi.assetAiSuggest(projectId, kind, name || undefined, desc || undefined);
      apply(s.desc_prompt, s.persona_prompt || undefined);
    } catch (err) {
      toast(t(aiFailureKeys(err)), 'error');
    } finally {
      setBusy(false);
    }
  };
  return { suggest, busy };
}
