#!/usr/bin/perl
# Writes Brisdal's benchmark drive and its usage table.
#   make_tree.pl DRIVE TOPS TABLE.DBF
#     TOPS x 10 x 100 empty files C:\Tnn\Sn\Fnn.EXE under DRIVE;
#   make_tree.pl DRIVE deep:FANOUT:DEPTH:FILES TABLE.DBF
#     a tree DEPTH levels deep, FANOUT subdirectories Dn in every directory
#     above the last level and FILES empty files Fn.EXE in every directory
#     but the root (deep:3:7:5 gives 3,279 directories of 5 files).
# The usage table has as many records as there are files: half of them name
# every other file of the tree and half name files that do not exist, in a
# shuffled order (so the index is built from unsorted keys). Prints the
# number of files.
use strict;
use warnings;
use FindBin;

my ($drive, $shape, $dbf) = @ARGV;
die "usage: $0 DRIVE TOPS|deep:FANOUT:DEPTH:FILES TABLE.DBF\n" unless defined $dbf;
my @names;
my $count = 0;
sub file {
    my ($host, $dos) = @_;
    open(my $h, '>', $host) or die "$host: $!";
    close $h;
    push @names, ($count++ % 2 == 0) ? "C:$dos" : "C:\\GONE$dos";
}
sub directory {
    my ($host) = @_;
    mkdir $host or die "$host: $!";
}
if ($shape =~ /^deep:(\d+):(\d+):(\d+)$/) {
    my ($fanout, $depth, $files) = ($1, $2, $3);
    my $fill;
    $fill = sub {
        my ($host, $dos, $level) = @_;
        return if $level > $depth;
        for my $d (1 .. $fanout) {
            directory("$host/D$d");
            file("$host/D$d/F$_.EXE", "$dos\\D$d\\F$_.EXE") for 1 .. $files;
            $fill->("$host/D$d", "$dos\\D$d", $level + 1);
        }
    };
    $fill->($drive, '', 1);
} else {
    for my $t (0 .. $shape - 1) {
        my $top = sprintf('T%02d', $t);
        directory("$drive/$top");
        for my $s (0 .. 9) {
            directory("$drive/$top/S$s");
            file(sprintf("$drive/$top/S$s/F%02d.EXE", $_), sprintf("\\$top\\S$s\\F%02d.EXE", $_)) for 0 .. 99;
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
print "$count\n";
