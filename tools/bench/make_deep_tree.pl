#!/usr/bin/perl
# Writes Brisdal's deep benchmark drive: a tree DEPTH levels deep below
# DRIVE's root, FANOUT subdirectories Dn in every directory above the last
# level, FILES empty files Fn.EXE in every directory but the root, and a
# usage table naming every other file (in a shuffled order) and as many
# files that do not exist.
#   make_deep_tree.pl DRIVE FANOUT DEPTH FILES TABLE.DBF
use strict;
use warnings;
use FindBin;

my ($drive, $fanout, $depth, $files, $dbf) = @ARGV;
die "usage: $0 DRIVE FANOUT DEPTH FILES TABLE.DBF\n" unless defined $dbf;
my @names;
my $count = 0;
sub fill {
    my ($host, $dos, $level) = @_;
    return if $level > $depth;
    for my $d (1 .. $fanout) {
        my ($h, $n) = ("$host/D$d", "$dos\\D$d");
        mkdir $h or die "$h: $!";
        for my $f (1 .. $files) {
            open(my $out, '>', "$h/F$f.EXE") or die "$h/F$f.EXE: $!";
            close $out;
            push @names, (++$count % 2) ? "C:$n\\F$f.EXE" : "C:\\GONE$n\\F$f.EXE";
        }
        fill($h, $n, $level + 1);
    }
}
fill($drive, '', 1);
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
