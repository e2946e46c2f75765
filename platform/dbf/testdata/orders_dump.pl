#!/usr/bin/perl
# Dumps a table's records and the entries of its indexes with Perl's XBase, for the table engine's
# tests. Usage: orders_dump.pl TABLE FIELD,FIELD... [INDEX[:TAG]]...
#   R <TAB> recno <TAB> deleted (0/1) <TAB> field values (trailing blanks removed) ...
#   I <TAB> index[:tag] <TAB> recno <TAB> key        one line per entry, in the index's order
use strict;
use warnings;
use XBase;
use XBase::Index;

my ($path, $fields, @indexes) = @ARGV;
die "usage: orders_dump.pl TABLE FIELDS [INDEX[:TAG]]...\n" unless defined $fields;
binmode STDOUT;
my $table = XBase->new($path) or die XBase->errstr;
my @names = split /,/, $fields;
for my $i (0 .. $table->last_record) {
	my ($del, @values) = $table->get_record($i, @names);
	die $table->errstr unless defined $del;
	for (@values) {
		$_ = '' unless defined;
		s/ +$//;
	}
	print join("\t", 'R', $i + 1, $del ? 1 : 0, @values), "\n";
}
for my $entry (@indexes) {
	my ($file, $tag) = split /:/, $entry, 2;
	my @opts = ('type' => 'C');
	push @opts, ('tag' => $tag) if defined $tag;
	my $index = XBase::Index->new($file, @opts) or die "cannot read $entry: " . XBase::Index->errstr . "\n";
	$index->prepare_select;
	while (my ($key, $recno) = $index->fetch) {
		$key =~ s/ +$//;
		print join("\t", 'I', $entry, $recno, $key), "\n";
	}
}
