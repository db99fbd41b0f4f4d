import type { AssetKind, GenTaskResult, Take } from '../../api/types';

export interface ImageView {
  key: string;
  /** Catalogue key of the caption. */
  label: string;
  prompt: string;
  primary: boolean;
  isAvatar: boolean;
}

/** The prompt of the base picture of an asset, by kind. */
export function assetBasePrompt(kind: AssetKind | string, desc: string): string {
  const d = desc.trim();
  if (kind === 'character') return `高清半身定妆照，${d}，影棚柔光，纯色背景，正面站姿，清晰五官，写实`;
  if (kind === 'scene') return `${d}，主视角全景，高清，光影层次丰富`;
  if (kind === 'prop') return `${d}，主视角，纯色背景，居中，高清产品图`;
  return d;
}

/** The views of an asset's picture set, in the order they are made and stored. */
export function assetImageViews(kind: AssetKind | string, desc: string): ImageView[] {
  const d = desc.trim();
  const view = (key: string, label: string, prompt: string, flags: Partial<ImageView> = {}): ImageView => ({
    key,
    label,
    prompt,
    primary: false,
    isAvatar: false,
    ...flags,
  });
  if (kind === 'character')
    return [
      view(
        'avatar',
        'gen.viewAvatar',
        `大头照/面部大特写，与参考图是同一个人、同一张脸，${d}；画面只保留头部到肩膀，脸部占据画面主要面积，突出五官、眼神与皮肤质感细节，正脸平视，居中构图，纯色背景，超高清；不要半身照、不要全身，画面中不出现躯干、手臂和证件带`,
        { isAvatar: true },
      ),
      view('full', 'gen.viewFull', `全身三视图（正面/侧面/背面并排），完整全身从头到脚，与参考图同一人物，${d}，纯色背景，高清`, { primary: true }),
    ];
  if (kind === 'scene') return [view('front', 'gen.viewSceneFront', `${d}，正面平视机位，完整呈现场景全貌，高清，光影层次丰富`, { primary: true })];
  if (kind === 'prop')
    return [
      view('front', 'gen.viewFront', `${d}，正面视图，纯色背景，居中，高清产品图`, { primary: true }),
      view('side', 'gen.viewSide', `与参考图是同一件道具、相同的造型/材质/颜色，${d}；但旋转到正侧面视角，展示侧面轮廓，纯色背景居中，明显区别于正面视图，高清`),
      view('angle', 'gen.viewAngle', `与参考图是同一件道具、相同的造型/材质/颜色，${d}；但改为 45 度俯视立体视角，展现顶部与侧面，纯色背景居中，明显区别于正面平视，高清`),
    ];
  return [];
}

export interface WatchState {
  takes: Take[];
  failed: boolean;
  done: boolean;
}

/** What one answer of `gen_task_result` means for a watch wanting `wanted` pictures. */
export function watchStep(answer: GenTaskResult, wanted: number): WatchState {
  const takes = answer.takes ?? [];
  if (answer.status === 'failed' || answer.status === 'canceled') return { takes, failed: true, done: true };
  if (answer.status === 'succeeded' || takes.length >= wanted) return { takes, failed: takes.length === 0, done: true };
  return { takes, failed: false, done: false };
}

/** The `gen_task_result` task id of a recorded generation, from the answer of `asset_gen_images`. */
export function taskIdOf(answer: unknown): string {
  if (typeof answer === 'string') return answer;
  const obj = (answer ?? {}) as Record<string, unknown>;
  const id = obj.task_id ?? obj.taskId ?? obj.id;
  return typeof id === 'string' ? id : '';
}
