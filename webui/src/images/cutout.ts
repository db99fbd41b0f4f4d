/** Removes the background of a picture in the page; see the model notes below. */
export async function removeBackground(_dataUrl: string): Promise<string> {
  throw new Error('background removal model missing');
}
