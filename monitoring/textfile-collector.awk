# SPDX-FileCopyrightText: 2027 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo's report (the file it reads: its six lines), its message (the
# file `messageFile`) and exit status (`status`), in the Prometheus text
# format, for textfile-collector.sh. POSIX awk.
# Days from 1 January 1970 to the Gregorian date (Howard Hinnant's
# days_from_civil), for the years keyinfo prints (1400 to 10000).
function daysFromCivil(y, m, d,    era, yoe, doy, doe) {
  y -= (m <= 2)
  era = int(y / 400)
  yoe = y - era * 400
  doy = int((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d - 1
  doe = yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy
  return era * 146097 + doe - 719468
}
# A date as keyinfo prints it ("March 31, 2016") as midnight UTC in seconds,
# or "" for an empty one.
function dateSeconds(text,    parts) {
  if (split(text, parts, /[ ,]+/) != 3 || !(parts[1] in months)) return ""
  return sprintf("%.0f", daysFromCivil(parts[3] + 0, months[parts[1]], parts[2] + 0) * 86400)
}
# A label value as the text format writes it: a backslash, a double quote
# and a line end escaped. Built a character at a time: how gsub treats a
# backslash in its replacement differs from one awk to the next.
function label(text,    escaped, i, c) {
  for (i = 1; i <= length(text); i++) {
    c = substr(text, i, 1)
    if (c == "\\") c = "\\\\"
    else if (c == "\"") c = "\\\""
    else if (c == "\n") c = "\\n"
    escaped = escaped c
  }
  return escaped
}
function family(name, help) {
  printf "# HELP %s %s\n# TYPE %s gauge\n", name, help, name
}
# The labels of the info metric, in the order Prometheus sorts them.
function infoLabels(    names, keys, i, text) {
  split("diagnostic_code key_id key_version", names, " ")
  split("Diagnostic Code: |Dongle ID No.: |Dongle Version: ", keys, "|")
  for (i = 1; i <= 3; i++) {
    if (value[keys[i]] == "") continue
    text = text (text == "" ? "" : ",") names[i] "=\"" label(value[keys[i]]) "\""
  }
  return text
}
BEGIN {
  split("January February March April May June July August September October November December", names, " ")
  for (i = 1; i <= 12; i++) months[names[i]] = i
  srand()
  now = srand()  # the time of day, in seconds, which the first srand() took as its seed
}
# The six lines: a label of 17 characters, then the value.
{
  key = substr($0, 1, 17)
  sub(/ +$/, " ", key)
  value[key] = substr($0, 18)
}
END {
  if ((getline message < messageFile) <= 0) message = ""
  opened = message !~ /^Failed to open dongle: /
  family("keyinfo_key_opened", "Whether keyinfo opened the key (1) or could not (0).")
  printf "keyinfo_key_opened %d\n", opened
  family("keyinfo_key_read_complete", "Whether keyinfo read every value of the key (1) or not (0).")
  printf "keyinfo_key_read_complete %d\n", status == 0 && message == ""
  if (message != "") {
    family("keyinfo_key_read_failure_info", "The first failure keyinfo reported, as its message on standard error.")
    printf "keyinfo_key_read_failure_info{message=\"%s\"} 1\n", label(message)
  }
  labels = infoLabels()
  if (labels != "") {
    family("keyinfo_key_info", "The key's identifier, version and diagnostic code, as keyinfo prints them.")
    printf "keyinfo_key_info{%s} 1\n", labels
  }
  end = dateSeconds(value["End Date: "])
  if (end != "") {
    family("keyinfo_key_end_date_seconds", "The key's end date, as midnight UTC, in seconds since the epoch.")
    printf "keyinfo_key_end_date_seconds %s\n", end
  }
  diagnostic = dateSeconds(value["Diagnostic Date: "])
  if (diagnostic != "") {
    family("keyinfo_key_diagnostic_date_seconds",
           "The key's diagnostic date, as midnight UTC, in seconds since the epoch.")
    printf "keyinfo_key_diagnostic_date_seconds %s\n", diagnostic
  }
  if (value["QUOR Version: "] != "") {
    family("keyinfo_product_version_info", "The product version keyinfo reports.")
    printf "keyinfo_product_version_info{version=\"%s\"} 1\n", label(value["QUOR Version: "])
  }
  family("keyinfo_exit_status", "keyinfo's exit status: 0 once its report is printed.")
  printf "keyinfo_exit_status %d\n", status
  family("keyinfo_collection_timestamp_seconds", "When this collector ran keyinfo, in seconds since the epoch.")
  printf "keyinfo_collection_timestamp_seconds %.0f\n", now
}
