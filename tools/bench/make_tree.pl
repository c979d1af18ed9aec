#!/usr/bin/perl
# Writes Brisdal's benchmark drive: TOPS x 10 x 100 empty files
# C:\Tnn\Sn\Fnn.EXE under DRIVE, and a usage table of as many records, half
# of them naming every other file of the tree and half naming files that do
# not exist, in a shuffled order (so the index is built from unsorted keys).
#   make_tree.pl DRIVE TOPS TABLE.DBF
use strict;
use warnings;

my ($drive, $tops, $dbf) = @ARGV;
die "usage: $0 DRIVE TOPS TABLE.DBF\n" unless defined $dbf;
my @names;
for my $t (0 .. $tops - 1) {
    my $top = sprintf('T%02d', $t);
    mkdir "$drive/$top" or die "$drive/$top: $!";
    for my $s (0 .. 9) {
        mkdir "$drive/$top/S$s" or die "$drive/$top/S$s: $!";
        for my $f (0 .. 99) {
            my $file = sprintf('F%02d.EXE', $f);
            open(my $h, '>', "$drive/$top/S$s/$file") or die "$file: $!";
            close $h;
            my $name = "C:\\$top\\S$s\\$file";
            push @names, ($f % 2 == 0) ? $name : "C:\\GONE\\$top\\S$s\\$file";
        }
    }
}
my $seed = 4711;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 8; }
for (my $i = $#names; $i > 0; --$i) {
    my $j = rnd() % ($i + 1);
    @names[$i, $j] = @names[$j, $i];
}
open(my $t, '>:raw', $dbf) or die "$dbf: $!";
my @fields = (['FILE_NAME', 'C', 50], ['HITS', 'N', 6], ['DATE', 'D', 8]);
print $t pack('C C3 V v v x20', 3, 94, 3, 16, scalar @names, 32 + 32 * @fields + 1, 1 + 50 + 6 + 8);
print $t pack('a11 a1 x4 C C x14', @$_[0], @$_[1], @$_[2], 0) for @fields;
print $t "\r";
print $t ' ', sprintf('%-50s%6d%s', $_, 1, '19940316') for @names;
print $t "\x1a";
close $t;
