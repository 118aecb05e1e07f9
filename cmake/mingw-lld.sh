#!/usr/bin/env bash
# Links the Windows cross build with LLVM's linker instead of GNU ld: mingw-w64-g++-posix -wrapper cmake/mingw-lld.sh
# GCC's driver runs each of its steps through this script. The link step (collect2, which would run the GNU ld
# that Debian's mingw-w64 GCC has built in and that -fuse-ld cannot replace) runs ld.lld-19 with the same
# arguments instead: given -m i386pep, lld reads them as GNU ld's for a MinGW target. Every other step runs as it is.
set -o pipefail
case "${1:-}" in
*/collect2) ;;
*) exec "$@" ;;
esac
gcc_dir=$(dirname "$1")
shift

# GCC's static libstdc++ keeps a few functions under their older names as weak symbols whose definitions sit in the
# newer names' COMDAT sections. When a program's own object brings the same COMDAT first, lld drops the library's
# copy with the weak definition in it and the older name stays undefined, where GNU ld resolves it. Each such name
# is made an alternative name of its newer one, read from the library's symbol table: a definition of the weak
# symbol in the same section and at the same address as an external one.
aliases=()
if [ -f "$gcc_dir/libstdc++.a" ]; then
  mapfile -t aliases < <(x86_64-w64-mingw32-objdump -t "$gcc_dir/libstdc++.a" | awk '
    function flush(  k) {
      for (k in weak) if (k in target) printf "--Xlink=/alternatename:%s=%s\n", weak[k], target[k]
      delete weak
      delete target
    }
    /file format/ { flush(); next }
    /^\[ *[0-9]+\]\(sec / {
      match($0, /\(sec +-?[0-9]+\)/); sec = substr($0, RSTART + 5, RLENGTH - 6) + 0
      match($0, /\(scl +[0-9]+\)/); scl = substr($0, RSTART + 5, RLENGTH - 6) + 0
      if (sec <= 0 || scl != 2) next
      key = sec " " $(NF - 1)
      if ($NF ~ /^\.weak\./) { name = substr($NF, 7); sub(/\..*/, "", name); weak[key] = name }
      else if (!(key in target)) target[key] = $NF
    }
    END { flush() }
  ')
fi

# lld warns about each symbol that --allow-multiple-definition lets through, where GNU ld keeps quiet; the one
# the toolchain file allows on purpose (GCC 12's second std::type_info::operator== in its static libstdc++) is
# left out of its messages, every other message is passed on.
{
  ld.lld-19 "$@" "${aliases[@]}" 2>&1 1>&3 3>&- | awk '
    /warning: duplicate symbol: std::type_info::operator==\(std::type_info const&\) const$/ { skip = 1; next }
    skip && /^>>> / { next }
    { skip = 0; print }
  ' >&2
} 3>&1
