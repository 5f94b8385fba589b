// A file handed to the browser as a download (the dev host has no save dialog).
export function download(blob: Blob, name: string) {
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = name
  link.style.display = 'none'
  document.body.append(link)
  link.click()
  link.remove()
  // The download has taken the blob by the time the page gets back to its loop, but some
  // browsers read it later; it is let go a little after.
  setTimeout(() => URL.revokeObjectURL(url), 30_000)
}
