# compare-recording.pl RECORDED RENDERED: checks that a recording of the
# show's sound is the rendered sound, from the first non-zero frame of each
# to the last non-zero frame of the recording, with nothing changed, left
# out or reordered. Only runs of silent frames may have been put in between:
# Wine's sound driver plays silence when the program's buffer runs late on a
# busy machine. Prints what it found; exit status 1 at the first difference.
use strict;
use warnings;

my ($recordedPath, $renderedPath) = @ARGV;
die "usage: compare-recording.pl RECORDED RENDERED\n" unless defined $renderedPath;
sub slurp {
    open(my $in, '<:raw', $_[0]) or die "compare-recording: cannot read $_[0]: $!\n";
    local $/;
    return <$in>;
}
my $recorded = slurp($recordedPath);
my $rendered = slurp($renderedPath);
my $silence = "\0\0\0\0";

# Frame indices (4 bytes a frame) of the first and last non-zero frame.
sub firstSound { $_[0] =~ /[^\0]/ ? int($-[0] / 4) : -1 }
sub lastSound { $_[0] =~ /[^\0]\0*\z/ ? int($-[0] / 4) : -1 }
my ($i, $end) = (firstSound($recorded), lastSound($recorded));
my $j = firstSound($rendered);
die "compare-recording: the recording is all silence\n" if $i < 0;
die "compare-recording: the render is all silence\n" if $j < 0;

my ($equal, $inserted, $runs, $inRun) = (0, 0, 0, 0);
while ($i <= $end) {
    my $frame = substr($recorded, 4 * $i, 4);
    if ($j < length($rendered) / 4 && $frame eq substr($rendered, 4 * $j, 4)) {
        ++$equal;
        ++$j;
        $inRun = 0;
    } elsif ($frame eq $silence) {
        ++$inserted;
        ++$runs unless $inRun;
        $inRun = 1;
    } else {
        printf STDERR "compare-recording: recorded frame %d differs from rendered frame %d" .
            " (after %d equal frames)\n", $i, $j, $equal;
        exit 1;
    }
    ++$i;
}
printf "%d frames equal the render (%.2f s); %d silent frames (%.3f s) in %d runs were put in between\n",
    $equal, $equal / 44100, $inserted, $inserted / 44100, $runs;
