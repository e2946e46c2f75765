#!/usr/bin/perl
# Lists an NTX or CDX index with Perl's XBase::Index, one "key<TAB>recno" line per entry in the
# file's key order. Usage: index_dump.pl FILE TYPE [TAG]   (TYPE: C for text keys, N for numbers)
use strict;
use warnings;
use XBase::Index;

my ($file, $type, $tag) = @ARGV;
die "usage: index_dump.pl FILE TYPE [TAG]\n" unless defined $type;
my @opts = ('type' => $type);
push @opts, ('tag' => $tag) if defined $tag;
my $index = XBase::Index->new($file, @opts) or die "cannot read $file: " . XBase::Index->errstr . "\n";
$index->prepare_select;
binmode STDOUT;
while (my ($key, $recno) = $index->fetch) {
	print "$key\t$recno\n";
}
