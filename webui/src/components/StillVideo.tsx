import { useEffect, useRef, type VideoHTMLAttributes } from 'react';

type Props = Omit<VideoHTMLAttributes<HTMLVideoElement>, 'preload' | 'onLoadedMetadata' | 'onEnded'> & {
  /** Source time, in seconds, of the frame shown before the video is played. */
  at?: number;
};

/**
 * A video that shows a frame before it is played instead of a black box: it
 * loads its data and seeks to `at`, which makes every engine paint that frame.
 * Played to its end it loads again and is back at that frame with the controls
 * it started with, so every such video looks the same at rest.
 */
export function StillVideo({ at = 0, ...rest }: Props) {
  const ref = useRef<HTMLVideoElement>(null);
  const toRest = () => {
    const v = ref.current;
    if (v && v.paused && v.readyState >= HTMLMediaElement.HAVE_METADATA) v.currentTime = at;
  };
  useEffect(toRest, [at]);
  return <video ref={ref} preload="auto" playsInline onLoadedMetadata={toRest} onEnded={(e) => e.currentTarget.load()} {...rest} />;
}
