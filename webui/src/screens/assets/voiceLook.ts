import type { AssetCreate } from '../../api/types';
import type { BadgeColor } from '../../components/ui';
import type { VoiceEntry } from './assetLook';

/** Emotion keys in the order offered; the empty key is the service's default. */
export const EMOTIONS = ['', 'happy', 'sad', 'angry', 'excited', 'neutral'] as const;

/** The catalogue key of a voice status ("training" → voice.statusTraining). */
export function statusKey(status: string): string {
  return `voice.status${status.charAt(0).toUpperCase()}${status.slice(1)}`;
}

export function statusBadgeColor(status: string): BadgeColor {
  return status === 'active' ? 'ok' : status === 'failed' ? 'err' : 'gray';
}

/** The voice asset that keeps a voice with its speed, emotion and synthesised sample. */
export function voiceAssetInput(projectId: string, voice: VoiceEntry, speed: number, emotion: string, samplePath: string): AssetCreate {
  return {
    project_id: projectId,
    kind: 'voice',
    name: voice.name,
    desc_prompt: `${voice.name} · ${voice.tag ?? ''}`,
    extra: { voice_type: voice.id, speed_ratio: speed, emotion, sample_path: samplePath },
  };
}
