import { beforeEach, describe, expect, it } from 'vitest';
import { aiApi, appApi, editApi, exportApi, projectsApi, voiceApi } from '../../src/api/client';
import { useTransport } from '../../src/shell';
import type { Transport } from '../../src/shell';

interface Sent {
  kind: string;
  name: string;
  args: Record<string, unknown>;
}
let sent: Sent[] = [];

beforeEach(() => {
  sent = [];
  const t: Transport = {
    kind: 'standin',
    request: async (kind, name, args) => {
      sent.push({ kind, name, args });
      return null;
    },
    setEventSink: () => {},
    boot: () => ({ mediaBase: 'http://127.0.0.1:1/tok/', bundleBase: '', version: '9.9.9', platform: 'linux' }),
  };
  useTransport(t);
});

type Row = [string, () => Promise<unknown>, string, string[]];
const input = { title: 'x' };
const patch = { title: 'y' };

// [method, call, command, keys in order]
const rows: Row[] = [
  ['projectList', () => projectsApi.projectList(), 'project_list', []],
  ['projectList(true)', () => projectsApi.projectList(true), 'project_list', ['includeArchived']],
  ['projectGet', () => projectsApi.projectGet('p'), 'project_get', ['id']],
  ['projectCoverVideo', () => projectsApi.projectCoverVideo('p'), 'project_cover_video', ['projectId']],
  ['projectCreate', () => projectsApi.projectCreate(input), 'project_create', ['input']],
  ['projectUpdate', () => projectsApi.projectUpdate('p', patch), 'project_update', ['id', 'patch']],
  ['projectArchive', () => projectsApi.projectArchive('p', true), 'project_archive', ['id', 'archived']],
  ['stylesList', () => projectsApi.stylesList(), 'styles_list', []],
  ['stylesSync', () => projectsApi.stylesSync(), 'styles_sync', []],
  ['assetList', () => projectsApi.assetList('p'), 'asset_list', ['projectId']],
  ['assetList(kind)', () => projectsApi.assetList('p', 'scene'), 'asset_list', ['projectId', 'kind']],
  ['assetGet', () => projectsApi.assetGet('a'), 'asset_get', ['id']],
  ['assetCreate', () => projectsApi.assetCreate({ project_id: 'p', kind: 'prop', name: 'n', desc_prompt: 'd' }), 'asset_create', ['input']],
  ['assetUpdate', () => projectsApi.assetUpdate('a', { name: 'n' }), 'asset_update', ['id', 'patch']],
  ['assetDeleteCheck', () => projectsApi.assetDeleteCheck('a'), 'asset_delete_check', ['id']],
  ['assetDelete', () => projectsApi.assetDelete('a'), 'asset_delete', ['id']],

  ['episodeCreate', () => appApi.episodeCreate('p'), 'episode_create', ['projectId']],
  ['episodeCreate(title)', () => appApi.episodeCreate('p', 't'), 'episode_create', ['projectId', 'title']],
  ['episodeList', () => appApi.episodeList('p'), 'episode_list', ['projectId']],
  ['episodeGet', () => appApi.episodeGet('e'), 'episode_get', ['id']],
  ['episodeUpdate', () => appApi.episodeUpdate('e', { script: 's' }), 'episode_update', ['id', 'patch']],
  ['episodeDelete', () => appApi.episodeDelete('e'), 'episode_delete', ['id']],
  ['shotCreate', () => appApi.shotCreate('e'), 'shot_create', ['episodeId']],
  ['shotCreate(scene)', () => appApi.shotCreate('e', 2), 'shot_create', ['episodeId', 'sceneNo']],
  ['shotList', () => appApi.shotList('e'), 'shot_list', ['episodeId']],
  ['shotUpdate', () => appApi.shotUpdate('s', { duration_s: 5 }), 'shot_update', ['id', 'patch']],
  ['shotDelete', () => appApi.shotDelete('s'), 'shot_delete', ['id']],
  ['shotSetAssets', () => appApi.shotSetAssets('s', [{ asset_id: 'a' }]), 'shot_set_assets', ['shotId', 'picks']],
  ['shotComposePrompt', () => appApi.shotComposePrompt('s'), 'shot_compose_prompt', ['shotId']],
  ['shotGenerate', () => appApi.shotGenerate('s'), 'shot_generate', ['shotId']],
  ['shotGenerate(all)', () => appApi.shotGenerate('s', 'p', 'b64'), 'shot_generate', ['shotId', 'overridePrompt', 'firstFrameData']],
  ['shotGenerate(frame only)', () => appApi.shotGenerate('s', undefined, 'b64'), 'shot_generate', ['shotId', 'firstFrameData']],
  ['takeList', () => appApi.takeList('s'), 'take_list', ['shotId']],
  ['takeSelect', () => appApi.takeSelect('s', 't'), 'take_select', ['shotId', 'takeId']],
  ['takeSelect(null)', () => appApi.takeSelect('s', null), 'take_select', ['shotId', 'takeId']],
  ['taskList', () => appApi.taskList(20, 40), 'task_list', ['limit', 'offset']],
  ['taskCount', () => appApi.taskCount(), 'task_count', []],
  ['taskCancel', () => appApi.taskCancel('t'), 'task_cancel', ['id']],
  ['taskRetry', () => appApi.taskRetry('t'), 'task_retry', ['id']],
  ['taskStats', () => appApi.taskStats(), 'task_stats', []],
  ['settingsGet', () => appApi.settingsGet(), 'settings_get', []],
  ['settingsSet', () => appApi.settingsSet('resolution', '720p'), 'settings_set', ['key', 'value']],
  ['settingsTestConnection', () => appApi.settingsTestConnection(), 'settings_test_connection', []],
  ['storageRoot', () => appApi.storageRoot(), 'storage_root', []],
  ['mcpStatus', () => appApi.mcpStatus(), 'mcp_status', []],
  ['mcpStart', () => appApi.mcpStart(), 'mcp_start', []],
  ['mcpStart(port)', () => appApi.mcpStart(5000), 'mcp_start', ['port']],
  ['mcpStop', () => appApi.mcpStop(), 'mcp_stop', []],
  ['authRegister', () => appApi.authRegister('a@b', 'password'), 'auth_register', ['email', 'password']],
  ['authRegister(nick)', () => appApi.authRegister('a@b', 'password', 'n'), 'auth_register', ['email', 'password', 'nickname']],
  ['authLogin', () => appApi.authLogin('a@b', 'password'), 'auth_login', ['email', 'password']],
  ['authForgot', () => appApi.authForgot('a@b'), 'auth_forgot', ['email']],
  ['authReset', () => appApi.authReset('a@b', '123456', 'password'), 'auth_reset', ['email', 'code', 'newPassword']],
  ['authLogout', () => appApi.authLogout(), 'auth_logout', []],
  ['authStatus', () => appApi.authStatus(), 'auth_status', []],
  ['aiEstimate(voice_clone)', () => appApi.aiEstimate('voice_clone'), 'ai_estimate', ['kind']],
  ['aiEstimate(video)', () => appApi.aiEstimate('video', { duration_s: 5 }), 'ai_estimate', ['kind', 'durationS']],
  ['aiEstimate(image)', () => appApi.aiEstimate('image', { n: 4, quality: 'hd' }), 'ai_estimate', ['kind', 'n', 'quality']],
  ['aiEstimate(tts)', () => appApi.aiEstimate('tts', { chars: 10 }), 'ai_estimate', ['kind', 'chars']],
  ['aiEstimate(all)', () => appApi.aiEstimate('video', { duration_s: 1, resolution: '720p', n: 1, chars: 2, quality: 'q' }), 'ai_estimate',
    ['kind', 'durationS', 'resolution', 'n', 'chars', 'quality']],
  ['aiUsageSummary', () => appApi.aiUsageSummary(30), 'ai_usage_summary', ['days']],
  ['aiModels', () => appApi.aiModels(), 'ai_models', []],
  ['orderCreateCredits', () => appApi.orderCreateCredits(1000, 'wechat'), 'order_create_credits', ['credits', 'provider']],
  ['orderCreateCredits(no provider)', () => appApi.orderCreateCredits(1000), 'order_create_credits', ['credits']],
  ['orderGet', () => appApi.orderGet('o'), 'order_get', ['orderId']],
  ['orderPay', () => appApi.orderPay('o'), 'order_pay', ['orderId']],
  ['orderPayMock', () => appApi.orderPayMock('o'), 'order_pay_mock', ['orderId']],
  ['ordersList', () => appApi.ordersList(), 'orders_list', []],
  ['assetUploadRefImage', () => appApi.assetUploadRefImage('a', '/f.png'), 'asset_upload_ref_image', ['assetId', 'filePath']],
  ['assetUploadRefImage(view)', () => appApi.assetUploadRefImage('a', '/f.png', 'front'), 'asset_upload_ref_image', ['assetId', 'filePath', 'view']],
  ['assetAddRefImageData', () => appApi.assetAddRefImageData('a', 'b64'), 'asset_add_ref_image_data', ['assetId', 'dataBase64']],
  ['assetAddRefImageData(name)', () => appApi.assetAddRefImageData('a', 'b64', 'x.png'), 'asset_add_ref_image_data', ['assetId', 'dataBase64', 'filename']],
  ['assetRemoveRefImage', () => appApi.assetRemoveRefImage('a', 'p'), 'asset_remove_ref_image', ['assetId', 'path']],
  ['assetSetPrimaryRef', () => appApi.assetSetPrimaryRef('a', 'p'), 'asset_set_primary_ref', ['assetId', 'path']],
  ['fetchImageData', () => appApi.fetchImageData('https://x'), 'fetch_image_data', ['url']],
  ['genLibraryList', () => appApi.genLibraryList('p'), 'gen_library_list', ['projectId']],
  ['readLocalImage', () => appApi.readLocalImage('/x.png'), 'read_local_image', ['path']],
  ['assetGenRefImages', () => appApi.assetGenRefImages('a', 'pr', 2), 'asset_gen_ref_images', ['assetId', 'prompt', 'n']],
  ['assetGenImages', () => appApi.assetGenImages('a', 'pr', undefined, 2, 'standard'), 'asset_gen_images', ['assetId', 'prompt', 'n', 'quality']],
  ['assetGenImages(ref)', () => appApi.assetGenImages('a', 'pr', ['u'], 1, 'hd'), 'asset_gen_images', ['assetId', 'prompt', 'refUrls', 'n', 'quality']],
  ['genTaskResult', () => appApi.genTaskResult('t'), 'gen_task_result', ['taskId']],
  ['uploadImageCloud', () => appApi.uploadImageCloud('/x.png'), 'upload_image_cloud', ['filePath']],
  ['assetGenCandidates', () => appApi.assetGenCandidates('a'), 'asset_gen_candidates', ['assetId']],
  ['assetAddRefFromTake', () => appApi.assetAddRefFromTake('a', 't'), 'asset_add_ref_from_take', ['assetId', 'takeId']],

  ['edit.get', () => editApi.get('p'), 'edit_get', ['projectId']],
  ['edit.autoImport', () => editApi.autoImport('p'), 'edit_auto_import', ['projectId']],
  ['edit.genSubtitles', () => editApi.genSubtitles('p'), 'edit_gen_subtitles', ['projectId']],
  ['edit.genSubtitlesAsr', () => editApi.genSubtitlesAsr('p'), 'edit_gen_subtitles_asr', ['projectId']],
  ['edit.save', () => editApi.save('p', [], []), 'edit_save', ['projectId', 'clips', 'tracks']],
  ['edit.importMedia', () => editApi.importMedia('p', '/v.mp4'), 'edit_import_media', ['projectId', 'srcPath']],
  ['edit.exportVideo', () => editApi.exportVideo('p', '/o.mp4', 720), 'edit_export', ['projectId', 'destPath', 'height']],

  ['aiSuggestProject', () => aiApi.aiSuggestProject('k'), 'ai_suggest_project', ['keywords']],
  ['aiSuggestProject(genre)', () => aiApi.aiSuggestProject('k', 'g'), 'ai_suggest_project', ['keywords', 'genre']],
  ['assetAiSuggest', () => aiApi.assetAiSuggest('p', 'character'), 'asset_ai_suggest', ['projectId', 'kind']],
  ['assetAiSuggest(all)', () => aiApi.assetAiSuggest('p', 'character', 'n', 'h'), 'asset_ai_suggest', ['projectId', 'kind', 'name', 'hint']],
  ['episodeAiWriteScript', () => aiApi.episodeAiWriteScript('e', 'i'), 'episode_ai_write_script', ['episodeId', 'instruction']],
  ['episodeAiWriteFull', () => aiApi.episodeAiWriteFull('e'), 'episode_ai_write_full', ['episodeId']],
  ['episodeAiPrevRecap', () => aiApi.episodeAiPrevRecap('e'), 'episode_ai_prev_recap', ['episodeId']],
  ['episodeAiReview', () => aiApi.episodeAiReview('e'), 'episode_ai_review', ['episodeId']],
  ['shotAiReview', () => aiApi.shotAiReview('s'), 'shot_ai_review', ['shotId']],
  ['episodeAiRecap', () => aiApi.episodeAiRecap('e'), 'episode_ai_recap', ['episodeId']],
  ['episodeSplitShots', () => aiApi.episodeSplitShots('e'), 'episode_split_shots', ['episodeId']],
  ['shotAiContinue', () => aiApi.shotAiContinue('e'), 'shot_ai_continue', ['episodeId']],
  ['exportTakes', () => aiApi.exportTakes('e', '/d'), 'export_takes', ['episodeId', 'dir']],

  ['saveTakeFile', () => exportApi.saveTakeFile('f', '/d.mp4'), 'save_take_file', ['filePath', 'destPath']],
  ['exportFcpxml', () => exportApi.exportFcpxml('e', '/d'), 'export_fcpxml', ['episodeId', 'dir']],
  ['exportSrt', () => exportApi.exportSrt('e', '/d'), 'export_srt', ['episodeId', 'dir']],
  ['projectExportPackage', () => exportApi.projectExportPackage('p', '/x.vspkg'), 'project_export_package', ['projectId', 'destFile']],
  ['projectImportPackage', () => exportApi.projectImportPackage('/x.vspkg'), 'project_import_package', ['srcFile']],
  ['projectPackageInfo', () => exportApi.projectPackageInfo('/x.vspkg'), 'project_package_info', ['srcFile']],

  ['voice.list', () => voiceApi.list(), 'voice_list', []],
  ['voice.tts', () => voiceApi.tts('p', 'hi', 'v1'), 'voice_tts', ['projectId', 'text', 'voiceType']],
  ['voice.tts(all)', () => voiceApi.tts('p', 'hi', 'v1', 1.2, 'happy'), 'voice_tts', ['projectId', 'text', 'voiceType', 'speedRatio', 'emotion']],
  ['voice.clone', () => voiceApi.clone('n', '/a.wav'), 'voice_clone', ['name', 'filePath']],
  ['voice.cloneStatus', () => voiceApi.cloneStatus('sp'), 'voice_clone_status', ['speakerId']],
];

describe('command client', () => {
  it.each(rows)('%s sends exactly its keys', async (_label, run, command, keys) => {
    await run();
    expect(sent).toHaveLength(1);
    expect(sent[0].kind).toBe('command');
    expect(sent[0].name).toBe(command);
    expect(Object.keys(sent[0].args)).toEqual(keys);
    for (const v of Object.values(sent[0].args)) expect(v).not.toBeUndefined();
  });

  // The 94 named commands and the package look-up that lets an import ask
  // before it replaces a project.
  it('covers all 95 commands, one method each', () => {
    const objects = [projectsApi, appApi, editApi, aiApi, exportApi, voiceApi];
    const methodCount = objects.reduce((n, o) => n + Object.keys(o).length, 0);
    expect(methodCount).toBe(95);
    const commands = new Set(rows.map((r) => r[2]));
    expect(commands.size).toBe(95);
  });

  it('episodeCreate with a project id alone sends projectId only', async () => {
    await appApi.episodeCreate('p');
    expect(sent[0].args).toStrictEqual({ projectId: 'p' });
  });

  it('aiEstimate("voice_clone") sends kind only', async () => {
    await appApi.aiEstimate('voice_clone');
    expect(sent[0].args).toStrictEqual({ kind: 'voice_clone' });
  });

  it('passes record fields through untouched', async () => {
    await appApi.shotUpdate('s', { action_prompt: 'run', gen_mode: 't2v' });
    expect(sent[0].args).toStrictEqual({ id: 's', patch: { action_prompt: 'run', gen_mode: 't2v' } });
  });
});
