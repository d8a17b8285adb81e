#!/usr/bin/env bash
# Fails when toolkit code (crypto/, ssl/, providers/) reaches the host C
# library for what the port runtime serves (memory, time, environment, files,
# sockets, stdio formatting, errno), includes another folder's header, or
# reaches another folder through "../".
# Usage: check_host_calls.sh nm source-dir toolkit-object... -- other-object...
# (the other objects of the library give the names it defines itself).
set -euo pipefail
nm=$1 src=$2; shift 2

toolkit=() all=()
for o in "$@"; do
  [ "$o" = -- ] && { toolkit=("${all[@]}"); continue; }
  all+=("$o")
done

# Symbols the library defines itself are its own, whatever their names.
own=$("$nm" -g --defined-only "${all[@]}" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u)

# Names are compared without leading underscores and without the fortify,
# 64-bit file and time suffixes the host headers add.
refused='^(malloc|calloc|realloc|free|aligned_alloc|posix_memalign|memalign|valloc|strdup|strndup|'
refused+='time|gmtime|gmtime_r|localtime|localtime_r|mktime|timegm|clock|clock_gettime|gettimeofday|'
refused+='usleep|sleep|nanosleep|strftime|'
refused+='getenv|secure_getenv|setenv|putenv|unsetenv|'
refused+='fopen|fdopen|freopen|fclose|fread|fwrite|fgets|fputs|fputc|fgetc|getc|putc|ungetc|fseek|fseeko|'
refused+='ftell|ftello|fflush|fileno|feof|ferror|open|openat|creat|close|read|write|lseek|pread|pwrite|'
refused+='stat|fstat|lstat|fstatat|xstat|fxstat|lxstat|opendir|fdopendir|readdir|readdir_r|closedir|'
refused+='unlink|remove|rename|access|mkdir|rmdir|chdir|getcwd|'
refused+='socket|bind|listen|accept|accept4|connect|send|sendto|sendmsg|recv|recvfrom|recvmsg|shutdown|'
refused+='setsockopt|getsockopt|getsockname|getpeername|select|poll|getaddrinfo|freeaddrinfo|'
refused+='gethostbyname|gethostbyname_r|getservbyname|getservbyname_r|inet_ntoa|inet_ntop|inet_pton|ioctl|fcntl|'
refused+='printf|fprintf|sprintf|snprintf|vprintf|vfprintf|vsprintf|vsnprintf|asprintf|vasprintf|dprintf|'
refused+='puts|putchar|perror|strerror|strerror_r|scanf|sscanf|fscanf|'
refused+='errno_location|errno|abort|exit|atexit|system|popen|pclose|signal|raise)$'

bad=""
[ ${#toolkit[@]} -gt 0 ] && bad=$({ echo "$own" | sed 's/^/D /'; "$nm" -A -u "${toolkit[@]}" | awk '{ print "U", $1, $NF }'; } |
  awk -v refused="$refused" '
    $1 == "D" { own[$2] = 1; next }
    !($3 in own) {
      base = $3; sub(/^_+/, "", base); sub(/_chk$/, "", base); sub(/_time64$/, "", base); sub(/64$/, "", base)
      if (base ~ refused || $3 ~ /^_Z(nw|na|dl|da)[a-zA-Z]/) {
        obj = $2; sub(/:$/, "", obj); sub(/^.*tamzel_toolkit\.dir\//, "", obj); sub(/^\.\//, "", obj); print "  " obj ": " $3
      }
    }')
if [ -n "$bad" ]; then
  echo "toolkit code calls the host C library where the port runtime serves it:"
  echo "$bad"
  echo "use internal/runtime.h, the allocation hubs or the formatted-output engine"
  exit 1
fi

# The layers' include roots refuse a header of another layer named from the
# top of the tree; a path through "../" would step around them.
inc=$(cd "$src" && grep -rnE --include='*.cc' --include='*.h' --include='*.inc' '#[[:space:]]*include[[:space:]]*"[^"]*\.\./' \
  crypto ssl providers src include 2>/dev/null || true)
if [ -n "$inc" ]; then
  echo "library code includes through \"../\" (shared headers go in include/internal/):"
  echo "$inc" | sed 's/^/  /'
  exit 1
fi

# A folder's own headers are its own: crypto/<c>/ is one folder each, ssl/
# and providers/ are one each. What others need is in include/internal/.
cross=$(cd "$src" && grep -rnoE --include='*.cc' --include='*.h' --include='*.inc' \
  '#[[:space:]]*include[[:space:]]*"(crypto|ssl|providers)/[^"]+"' crypto ssl providers 2>/dev/null | awk -F: '{
    h = $3; sub(/^#[[:space:]]*include[[:space:]]*"/, "", h); sub(/"$/, "", h)
    split($1, a, "/"); split(h, b, "/")
    fa = a[1] == "crypto" ? a[1] "/" a[2] : a[1]; hb = b[1] == "crypto" ? b[1] "/" b[2] : b[1]
    if (fa != hb) print "  " $1 ": " h }' || true)
if [ -n "$cross" ]; then
  echo "toolkit code includes another folder's header (shared headers go in include/internal/):"
  echo "$cross"
  exit 1
fi
