# CHANGELOG.md to a Debian changelog: one entry per "## VERSION - DATE"
# section, its "### Added" (Changed, Fixed) headings as prefixes of the
# items, each item wrapped to 78 columns. An unreleased version takes today.
# usage: awk -v maintainer='NAME <MAIL>' -f debian-changelog.awk CHANGELOG.md
function flush_item(    n, words, i, line) {
    if (item == "") return
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 78) {
            print line
            line = "   "
        }
        line = line " " words[i]
    }
    print line
    item = ""
}
function close_entry() {
    flush_item()
    if (version == "") return
    printf "\n -- %s  %s\n\n", maintainer, stamp
    version = ""
}
function rfc2822(day,    cmd, out) {
    cmd = (day == "unreleased") ? "date -u -R" : "date -u -R -d '" day " 12:00'"
    cmd | getline out
    close(cmd)
    return out
}
/^## / {
    close_entry()
    version = $2
    stamp = rfc2822($4)
    printf "tundra (%s) unstable; urgency=medium\n\n", version
    next
}
version == "" { next }
/^### / { flush_item(); kind = $2; next }
/^- / { flush_item(); sub(/^- /, ""); item = kind ": " $0; next }
/^  [^ ]/ { sub(/^  /, ""); item = item " " $0; next }
/^$/ { flush_item() }
END { close_entry() }
