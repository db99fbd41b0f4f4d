import { useQuery } from '@tanstack/react-query';
import type { ImgHTMLAttributes } from 'react';
import { appApi, mediaSrc } from '../../api/client';

const isWebAddress = (p: string) => /^https?:/i.test(p);

/**
 * The address a stored picture is drawn from. Media paths go through the
 * media root; cloud addresses are read through the back end (the page may
 * not load other hosts) and drawn as data, cached by address.
 */
export function usePictureSrc(pathOrUrl: string | null | undefined): string {
  const remote = !!pathOrUrl && isWebAddress(pathOrUrl);
  const fetched = useQuery({
    queryKey: ['picture', pathOrUrl],
    queryFn: () => appApi.fetchImageData(pathOrUrl ?? ''),
    enabled: remote,
    staleTime: Infinity,
    gcTime: 10 * 60_000,
    retry: false,
  });
  if (!pathOrUrl) return '';
  if (pathOrUrl.startsWith('data:')) return pathOrUrl;
  if (!remote) return mediaSrc(pathOrUrl);
  return fetched.data ? `data:image/png;base64,${fetched.data}` : '';
}

/** A stored picture (media path or cloud address); nothing is drawn until its data is there. */
export function Picture({ path, ...rest }: { path: string } & Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'>) {
  const src = usePictureSrc(path);
  return src ? <img src={src} alt="" data-path={path} {...rest} /> : null;
}
