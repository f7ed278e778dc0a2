#!/usr/bin/env bash
# Saves with the Windows dsv under Wine and looks at the result from Linux, where
# the inode, the link count and the mode of a file under Z: show what the save
# kept. Usage: replace_file_wine_test.sh DSV_EXE links|privileged
# "links": a save through a symbolic link, and a save of a hard-linked file.
# "privileged": a folder that refuses new files (immutable) and a full file
# system (a small tmpfs); they need the superuser, and the test skips (77)
# without it.
set -uo pipefail

dsv=$1
group=$2
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/devicesieve-wine-save.XXXXXX")
mounted=""
cleanup() {
  chattr -i "$work"/* 2>/dev/null
  [[ -n $mounted ]] && umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

record=ab12_CD34_0640_0480_01_00_02_00
old_list=$record
new_list=$(printf '%s\nab13_CD34_0640_0480_01_00_02_00' "$record")

# dsv.exe save FILE with the given list on standard input, FILE as Wine sees it;
# its messages go to $work/messages.
save() {
  printf '%s\n' "$2" | wine "$dsv" save "Z:$1" >"$work/messages" 2>&1
}

list() {
  wine "$dsv" list "Z:$1" 2>/dev/null | tr -d '\r'
}

identity() {
  stat -c '%i %h %a' "$1"
}

names() {
  ls -A "$1" | tr '\n' ' '
}

# A folder with list.dsv (mode 640) holding the old list.
make_folder() {
  mkdir -p "$1"
  save "$1/list.dsv" "$old_list" || fail "$1: could not make list.dsv"
  chmod 640 "$1/list.dsv"
}

expect_saved() {
  local name=$1 file=$2 expected=$3
  [[ "$(list "$file")" == "$expected" ]] || fail "$name: $file holds $(list "$file")"
}

# Saves LIST as FILE, which must then be saved or failed as EXPECTED says, and
# still be the same file: the same inode, link count and mode.
save_same_file() {
  local name=$1 file=$2 list=$3 expected=$4 before
  before=$(identity "$file")
  if save "$file" "$list"; then
    [[ $expected == saved ]] || fail "$name: save succeeded"
  else
    [[ $expected == failed ]] || fail "$name: save failed: $(cat "$work/messages")"
  fi
  [[ $(identity "$file") == "$before" ]] ||
    fail "$name: inode, links, mode were $before, are $(identity "$file")"
}

links() {
  local folder=$work/symbolic
  make_folder "$folder"
  ln -s list.dsv "$folder/link.dsv"
  save "$folder/link.dsv" "$new_list" || fail "symbolic link: save failed"
  [[ -L $folder/link.dsv && $(readlink "$folder/link.dsv") == list.dsv ]] ||
    fail "symbolic link: link.dsv is no longer the link"
  expect_saved "symbolic link" "$folder/list.dsv" "$new_list"
  [[ $(names "$folder") == "link.dsv list.dsv " ]] || fail "symbolic link: left $(names "$folder")"

  folder=$work/hard
  make_folder "$folder"
  ln "$folder/list.dsv" "$folder/other.dsv"
  save_same_file "hard link" "$folder/list.dsv" "$new_list" saved
  expect_saved "hard link" "$folder/other.dsv" "$new_list"
  [[ $(names "$folder") == "list.dsv other.dsv " ]] || fail "hard link: left $(names "$folder")"
}

privileged() {
  if [[ $(id -u) != 0 ]]; then
    echo "skipped: an immutable folder and a small tmpfs need the superuser"
    exit 77
  fi

  # An immutable folder takes no new files, but its file can still be written.
  local folder=$work/immutable
  make_folder "$folder"
  if chattr +i "$folder" 2>/dev/null; then
    save_same_file "immutable folder" "$folder/list.dsv" "$new_list" saved
    expect_saved "immutable folder" "$folder/list.dsv" "$new_list"
    chattr -i "$folder"
    [[ $(names "$folder") == "list.dsv " ]] || fail "immutable folder: left $(names "$folder")"
  else
    echo "immutable folder skipped: this file system has no immutable attribute"
  fi

  # On a full file system the new list cannot be written, whichever path the
  # save takes: the previous list stays, and so does nothing else.
  folder=$work/full
  mkdir "$folder"
  if ! mount -t tmpfs -o size=64k devicesieve-full "$folder"; then
    echo "skipped: could not mount a small tmpfs"
    exit 77
  fi
  mounted=$folder
  save "$folder/single.dsv" "$old_list"
  save "$folder/linked.dsv" "$old_list"
  ln "$folder/linked.dsv" "$folder/other.dsv"
  # Room for a copy of the previous list, not for the new one.
  dd if=/dev/zero of="$folder/filler" bs=4k count=11 status=none
  local long_list
  long_list=$(for i in $(seq 3000); do echo "$record"; done)
  local file
  for file in single.dsv linked.dsv; do
    save_same_file "full file system, $file" "$folder/$file" "$long_list" failed
    # The failure came from the write, not from a refusal before it.
    grep -q "保存失败" "$work/messages" || fail "full file system, $file: $(cat "$work/messages")"
    expect_saved "full file system" "$folder/$file" "$old_list"
  done
  [[ $(names "$folder") == "filler linked.dsv other.dsv single.dsv " ]] ||
    fail "full file system: left $(names "$folder")"
}

"$group"
echo "$failures failures"
[[ $failures == 0 ]]
