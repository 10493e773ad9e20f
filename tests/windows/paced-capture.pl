# Copies standard input to standard output no faster than a sound card
# plays 16-bit stereo at 44100 Hz (176,400 bytes a second), counted from the
# first byte. Behind ALSA's file plugin it makes the null device keep time:
# the plugin's writes block once the pipe is full, so the program playing
# sees a device that takes its sound in real time.
use strict;
use warnings;
use Time::HiRes qw(time sleep);

binmode STDIN;
binmode STDOUT;
my $bytesPerSecond = 176400;
my ($start, $copied);
while (my $got = sysread(STDIN, my $chunk, $bytesPerSecond / 10)) {
    $start //= time;
    syswrite(STDOUT, $chunk) == $got or die "paced-capture: cannot write: $!\n";
    $copied += $got;
    my $early = $start + $copied / $bytesPerSecond - time;
    sleep($early) if $early > 0;
}
