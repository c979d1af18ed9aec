#!/usr/bin/perl
# Writes Brisdal's benchmark drive: TOPS x 10 x 100 empty files
# C:\Tnn\Sn\Fnn.EXE under DRIVE, and a usage table of as many records, half
# of them naming every other file of the tree and half naming files that do
# not exist, in a shuffled order (so the index is built from unsorted keys).
#   make_tree.pl DRIVE TOPS TABLE.DBF
use strict;
use warnings;
use FindBin;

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
open(my $t, '|-', 'perl', "$FindBin::Bin/usage_table.pl", $dbf) or die "usage_table.pl: $!";
print $t "$_\n" for @names;
close $t or die "usage_table.pl failed\n";
