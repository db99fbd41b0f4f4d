import { ChevronDown } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Episode } from '../../api/types';
import { episodeLabel } from '../episodes/episodeText';
import { matchesEpisode } from './shotList';

/** The storyboard's episode switcher: a trigger and a filterable drop-down. */
export function EpisodePicker({ episodes, current, onChoose }: { episodes: Episode[]; current: Episode | null; onChoose: (id: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const matches = episodes.filter((e) => matchesEpisode(e, filter));
  const flip = () => {
    setFilter('');
    setOpen(!open);
  };
  const choose = (id: string) => {
    onChoose(id);
    setOpen(false);
  };
  return (
    <div className="relative">
      <button
        type="button"
        onClick={flip}
        data-testid="episode-picker"
        className="flex w-full items-center gap-2 rounded-lg border border-line bg-card-deep px-3 py-2 text-left text-[13.5px] text-t1 hover:border-t4"
      >
        {current && <span className="font-mono text-accent">{episodeLabel(current.no)}</span>}
        <span className="truncate">{current ? current.title || t('episodes.untitled') : '…'}</span>
        <ChevronDown size={14} className={`ml-auto shrink-0 text-t3 transition-transform ${open ? 'rotate-180' : ''}`} aria-hidden />
      </button>
      {open && (
        <>
          <div className="fixed inset-0 z-30" onClick={() => setOpen(false)} aria-hidden />
          <div className="absolute inset-x-0 top-full z-40 mt-1 flex max-h-[20rem] flex-col overflow-hidden rounded-lg border border-line bg-card shadow-xl">
            <input
              autoFocus
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && matches[0]) choose(matches[0].id);
                if (e.key === 'Escape') setOpen(false);
              }}
              placeholder={t('shots.epFilter')}
              className="border-b border-line bg-input px-3 py-2 text-[12.5px] text-t1 outline-none placeholder:text-t4"
              data-testid="episode-filter"
            />
            <div className="overflow-y-auto py-1">
              {matches.length === 0 && <p className="px-3 py-2 text-[12.5px] text-t4">{t('shots.epFilterEmpty')}</p>}
              {matches.map((e) => (
                <button
                  key={e.id}
                  type="button"
                  onClick={() => choose(e.id)}
                  className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-[12.5px] hover:bg-navsel ${e.id === current?.id ? 'bg-navsel text-accent' : 'text-t2'}`}
                >
                  <span className="font-mono">{episodeLabel(e.no)}</span>
                  <span className="truncate">{e.title || t('episodes.untitled')}</span>
                </button>
              ))}
            </div>
          </div>
        </>
      )}
    </div>
  );
}
